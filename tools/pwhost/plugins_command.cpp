// pwhost plugins: takes no arguments and drives the module's plug-ins through the module's run
// over the test host (module/host/plugins_run.h).
#include <cstdio>

#include "module/host/plugins_run.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunPluginsCommand(const CommandContext& context) {
  if (!context.args.empty()) {
    std::fprintf(stderr, "usage: pwhost plugins\n");
    return 2;
  }
  return DriveModulePlugins(context.modulePath);
}

}  // namespace pw::host
