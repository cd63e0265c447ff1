#include "tools/pwhost/wizard_command.h"

#include <stdexcept>

#include "checkpoints/wizard/sample/wizard_sample.h"
#include "tools/pwhost/arguments.h"
#include "tools/pwhost/ui_command.h"

namespace pw::host {

int RunWizardCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Arguments a;
  if (const int code = ParseArguments("wizard", args, a, out, err); code >= 0) return code;
  wizardhost::WizardSampleOptions options;
  if (!UiActionsOf(a, options.actions, err)) return 2;
  options.pngDir = a.Text("--png-dir");
  options.customize = a.Has("--customize");
  return wizardhost::RunWizardSample(options, out, err);
}

}  // namespace pw::host
