/*
 * Turns the parsed arguments of the forms command into a FormsSampleOptions, hands it to
 * RunFormsSample and returns the sample's result as the exit code.
 */
#include "tools/pwhost/forms_command.h"

#include "checkpoints/ui/sample/forms_sample.h"
#include "host/ui/ui_actions.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/ui_command.h"

namespace pw::uihost {

int RunFormsCommand(const host::Arguments& a, const host::CommandContext& context) {
  using namespace host;
  // The defaults set here are passed back as the fallbacks of Number, so an absent scheme argument
  // leaves its field unchanged.
  FormsSampleOptions options;
  // The declaration checked the numbers (schemes 0-6, a font's size 1-72).
  options.scheme = static_cast<std::int32_t>(a.Number(arg::kScheme, options.scheme));
  options.thenScheme = static_cast<std::int32_t>(a.Number(arg::kThenScheme, options.thenScheme));
  if (a.Has(arg::kFont)) {
    const FontArgument font = a.Font(arg::kFont);
    options.fontFace = Utf8ToWide(font.face);
    options.fontSize = font.size;
  }
  options.png = a.Text(arg::kPng);
  if (!UiActionsOf(a, options.actions, context.err)) return 2;
  return RunFormsSample(options, context.out, context.err);
}

}  // namespace pw::uihost
