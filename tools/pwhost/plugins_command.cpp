// pwhost plugins: takes no arguments and drives the module's plug-ins through the module's run
// over the test host (module/host/plugins_run.h).
#include "module/host/plugins_run.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

// It takes no arguments: main.cpp refused any by the declaration (arguments.cpp).
int RunPluginsCommand(const Arguments&, const CommandContext& context) {
  return DriveModulePlugins(context.modulePath);
}

}  // namespace pw::host
