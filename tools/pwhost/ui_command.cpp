/*
 * Fills one options record from the parsed arguments, reading UI actions through a helper that
 * other commands can call, then returns the sample form's exit code.
 */
#include "tools/pwhost/ui_command.h"

#include "host/ui/sample_form.h"
#include "host/ui/ui_runner.h"

namespace pw::host {

bool UiActionsOf(const Arguments& arguments, std::vector<uihost::UiAction>& actions, std::FILE* err) {
  const std::vector<std::string> words = arguments.InOrder({arg::kDo, arg::kUi});
  try {
    for (std::size_t i = 0; i < words.size(); ++i) uihost::TakeUiActionArgument(words, i, actions);
  } catch (const uihost::UiArgumentError& e) {
    WrongArguments(err, arguments.command, e.what());
    // The list is not cleared here, so actions read before the failing one may remain in it.
    return false;
  }
  return true;
}

int RunUiCommand(const Arguments& a, const CommandContext& context) {
  uihost::UiSampleOptions options;
  // The declaration checked the size (kSampleMinWidth x kSampleMinHeight to 4000 x 4000).
  if (const auto size = a.Numbers(arg::kSize); !size.empty()) {
    options.width = static_cast<std::int32_t>(size[0]);
    options.height = static_cast<std::int32_t>(size[1]);
  }
  if (!UiActionsOf(a, options.actions, context.err)) return 2;
  options.png = a.Text(arg::kPng);
  options.trace = a.Has(arg::kTrace);
  return uihost::RunUiSample(options, context.out, context.err);
}

}  // namespace pw::host
