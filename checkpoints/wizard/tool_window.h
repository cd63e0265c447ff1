// The host's tool-window module: the library "pwToolWindow.so" in the host's Extensions folder
// (the themed wizard window is made there). The first call that finds the file loads it through
// a module proxy, kept for the life of the module; without the file every call answers nil and
// no proxy is made. StopToolWindowModule (the unit's end) unloads the proxy.
#pragma once

#include "core/host/helper_interfaces.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/com/comptr.h"

namespace pw::wizard {

inline constexpr char16_t kToolWindowLibrary[] = u"pwToolWindow.so";

// The tool-window module's interface (its module interface, then the wizard it makes).
struct IpwToolWindowModule : IcvModuleIntf {
  static constexpr IID iid = MakeGuid("{3E83F1E2-47EB-4B58-9E96-7C68A633CF9E}");
  using Inherited = IcvModuleIntf;
  virtual HRESULT Reserved7() = 0;
  // A wizard window for the key, owned by the main window; its result serves as IcvRTDDWizard.
  virtual HRESULT CreateWizard(IcvBaseManager* manager, GUID key, std::int32_t mainWindow, IUnknown** wizard) = 0;
};

// The module's interface, nil when the library is not in the Extensions folder. A library that
// is there but fails to load raises as the proxy does.
ComPtr<IpwToolWindowModule> GetToolWindowModule();
// The wizard the module makes (nil without the module).
ComPtr<IUnknown> CreateToolWindowWizard(IcvBaseManager* manager, const GUID& key);
// Unloads and forgets the proxy (the unit's end).
void StopToolWindowModule();
// How many proxies were made since the process started (for tests).
std::int32_t ToolWindowProxiesMade();

}  // namespace pw::wizard
