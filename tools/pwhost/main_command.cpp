// pwhost main: loads the module as the host does, disconnects its exposed objects and unloads it.
#include <cstdio>
#include <string>

#include "core/com/exposed_objects.h"
#include "tools/pwhost/commands.h"
#include "host/module_loader.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// Stops with 1 when the disconnect export is absent; otherwise the exit code follows the HRESULT
// of the disconnect alone.
int RunMainCommand(const Arguments&, const CommandContext& context) {
  LoadedModule module(context.modulePath);
  std::printf("Loaded module %s\n", module.Path().c_str());
  // This loop only reports: a missing GetPluginRegistrator does not fail the command.
  for (const char* name : {"DisconnectExposedObjects", "GetPluginRegistrator"})
    std::printf("  export %-26s %s\n", name, module.Export(name) ? "found" : "not in this build");
  auto disconnect = module.ExportAs<DisconnectExposedObjectsProc>(kDisconnectExposedObjectsExport);
  if (!disconnect) {
    std::fprintf(stderr, "pwhost: the module does not export DisconnectExposedObjects\n");
    return 1;
  }
  // Must run before Unload, because the function called lies in the module itself.
  HRESULT hr = disconnect(WordTrue, 5000);
  std::printf("DisconnectExposedObjects(True, 5000) returned %s\n", HexCode(hr).c_str());
  // A module that stays mapped is reported but does not change the exit code.
  bool gone = module.Unload();
  std::printf("Unloaded module%s\n", gone ? "" : " (still mapped by another user)");
  return Succeeded(hr) ? 0 : 1;
}

}  // namespace pw::host
