#include "tools/pwhost/wizard_command.h"

#include <stdexcept>

#include "checkpoints/wizard/sample/wizard_sample.h"

namespace pw::host {

int RunWizardCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty() || args[0] != "sample") {
    std::fprintf(err, "usage: pwhost wizard %s\n", kWizardUsage);
    return 2;
  }
  wizardhost::WizardSampleOptions options;
  try {
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      const bool hasValue = i + 1 < args.size();
      if (uihost::TakeUiActionArgument(args, i, options.actions)) continue;
      if (a == "--png-dir" && hasValue) {
        options.pngDir = args[++i];
      } else if (a == "--customize") {
        options.customize = true;
      } else {
        std::fprintf(err, "pwhost wizard: unknown or incomplete argument \"%s\"\nusage: pwhost wizard %s\n", a.c_str(),
                     kWizardUsage);
        return 2;
      }
    }
  } catch (const uihost::UiArgumentError& e) {
    std::fprintf(err, "pwhost wizard: %s\n", e.what());
    return 2;
  }
  return wizardhost::RunWizardSample(options, out, err);
}

}  // namespace pw::host
