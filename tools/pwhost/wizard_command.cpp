#include "tools/pwhost/wizard_command.h"

#include <stdexcept>

#include "checkpoints/wizard/sample/wizard_sample.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/ui_command.h"

namespace pw::host {

int RunWizardCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<std::string> words{"wizard"};
  words.insert(words.end(), args.begin(), args.end());
  Arguments a;
  if (const int code = ParseArguments(words, a, out, err); code >= 0) return code;
  wizardhost::WizardSampleOptions options;
  try {
    options.actions = UiActionsOf(a);
  } catch (const uihost::UiArgumentError& e) {
    return WrongArguments(err, a.command, e.what());
  }
  options.pngDir = a.Text("--png-dir");
  options.customize = a.Has("--customize");
  return wizardhost::RunWizardSample(options, out, err);
}

}  // namespace pw::host
