/*
 * Fills the sample wizard's options from the parsed arguments, action texts first so that a bad
 * one returns before the sample starts, and passes the sample's exit code through unchanged.
 */
#include "tools/pwhost/wizard_command.h"

#include <stdexcept>

#include "checkpoints/wizard/sample/wizard_sample.h"
#include "tools/pwhost/ui_command.h"

namespace pw::host {

int RunWizardCommand(const Arguments& a, const CommandContext& context) {
  wizardhost::WizardSampleOptions options;
  if (!UiActionsOf(a, options.actions, context.err)) return 2;
  options.pngDir = a.Text(arg::kPngDir);
  options.customize = a.Has(arg::kCustomize);
  return wizardhost::RunWizardSample(options, context.out, context.err);
}

}  // namespace pw::host
