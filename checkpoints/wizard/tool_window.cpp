/*
 * Loads the tool-window library through one cached module proxy and asks it to make wizard
 * windows. CreateToolWindowWizard goes through GetToolWindowModule, which fills the cache on the
 * first call that finds the file; StopToolWindowModule empties it, and a later call would make a
 * new proxy.
 */
#include "checkpoints/wizard/tool_window.h"

#include <filesystem>

#include "core/host/host_services.h"
#include "core/host/module_proxy.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::wizard {

namespace {
// The cache: UI thread only, as the wizards that use it.
ComPtr<IcvModuleProxy>& Cached() {
  static ComPtr<IcvModuleProxy> proxy;
  return proxy;
}
std::int32_t gProxiesMade = 0;
}  // namespace

ComPtr<IpwToolWindowModule> GetToolWindowModule() {
  if (!Cached()) {
    const WideString path = GetExtensionsFolder() + kToolWindowLibrary;
    std::error_code error;
    // The error_code form answers false for a missing file instead of throwing. Nothing is cached
    // then, so the next call looks at the disk again.
    if (!std::filesystem::is_regular_file(std::filesystem::path(WideToUtf8(path)), error)) return nullptr;
    Cached() = MakeObject<TModuleProxy>(WideString(kToolWindowLibrary));
    ++gProxiesMade;
  }
  ComPtr<IcvModuleIntf> module;
  SafeCallCheck(Cached()->GetModuleInterface(module.Put()));
  return QueryAs<IpwToolWindowModule>(module.Get());
}

ComPtr<IUnknown> CreateToolWindowWizard(IcvBaseManager* manager, const GUID& key) {
  auto module = GetToolWindowModule();
  if (!module) return nullptr;
  std::int32_t mainWindow = 0;
  if (auto main = GetHostService<IcvMainWindowService>(manager, services::kMainWindow))
    SafeCallCheck(main->GetMainWindow(&mainWindow));
  ComPtr<IUnknown> wizard;
  SafeCallCheck(module->CreateWizard(manager, key, mainWindow, wizard.Put()));
  return wizard;
}

void StopToolWindowModule() {
  // The cache is emptied before Unload, so a call made during the unload does not find the old
  // proxy.
  auto proxy = std::move(Cached());
  Cached() = nullptr;
  if (proxy) proxy->Unload();
}

std::int32_t ToolWindowProxiesMade() { return gProxiesMade; }

}  // namespace pw::wizard
