// What the commands that run the module's plug-ins share: asking the module for its registrator
// and creating every plug-in of its table.
#pragma once

#include <string>

#include "host/plugin_host.h"

namespace pw::host {

// Creates each plug-in of the registrator's table in `plugins` (a plug-in that fails keeps its
// failure there). Answers "" when it did, else why the module gave no registrator
// ("GetPluginRegistrator failed: ..."); the caller says it.
std::string CreateModulePlugins(GetPluginRegistratorProc getRegistrator, TPluginHost& plugins);

}  // namespace pw::host
