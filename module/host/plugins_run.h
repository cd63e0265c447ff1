// The run behind `pwhost plugins`, the module's main road: loads the module, asks
// GetPluginRegistrator for the registrator and prints its table; creates each plug-in that the
// module builds and drives its life against a test host without dialogs: Initialize and
// PostInitialize, the options pages, the hooks of the host's sample processes (described in the
// platform's process model), a change of the MSAA settings on its way to the running hooks, a
// notification, the removal of the hooks and Finalize; then unloads the module. The Web Testing
// plug-in's row also names the mapping its Flash local connection published. Prints on the
// standard output, its failures on the standard error; answers the exit code (0 every step
// went as it should, else 1).
#pragma once

#include <string>

namespace pw::host {

int DriveModulePlugins(const std::string& modulePath);

}  // namespace pw::host
