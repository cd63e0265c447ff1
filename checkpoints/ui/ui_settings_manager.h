// The shared user-interface settings manager: one reference-counted instance per module while
// anybody uses it (the plug-in between Initialize and Finalize, each docked editor and wizard
// form for its life). It subscribes to the host's notices of user-interface changes (the
// main-window service {04FA5B4B-...}, as the listener registry {45E68E3E-...}), keeps the
// registered forms, holds the scheme manager with the current scheme, re-applies scheme and
// fonts to every registered form on each notice, and sets the application's hint window class
// by the scheme (the themed one for scheme 3).
//
// Acquire creates the instance for the first user (subscribing, reading the host's scheme index
// and docking kind, and applying them as a notice with flags 3); a failure there passes to the
// caller, keeps no instance and leaves the use count. Release counts down (never below 0); the
// release that reaches 0 unsubscribes and frees the instance. A host without the main-window
// service leaves the scheme at index -1 (nothing applied). Notices: flag 2 a new scheme index
// (keeping the docking kind, dropping an earlier scheme font), flag 1 the docking kind, flag 4 the
// font (a font handle the scheme font adopts); then every registered form with a window whose
// parent window (if any) still exists gets the scheme. A freed form leaves the list by itself.
// UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "checkpoints/ui/ui_schemes.h"
#include "core/com/interfaced_object.h"
#include "core/containers/free_notifier.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::checkpoints {

// The host's registry of listeners: the recording service's interface.
using IcvListenerRegistry = IpwRecordingService;

class TUISettingsManager final : public Implements<TcvInterfacedObject, IcvUISettingsListener> {
 public:
  // Subscribes to the host (raises when the host fails or its service has no listener registry).
  explicit TUISettingsManager(IcvBaseManager* manager);
  ~TUISettingsManager() override;

  void RegisterForm(forms::TWinControl* form);
  void UnregisterForm(forms::TWinControl* form);
  void ApplyToForm(forms::TWinControl* form);
  // Unsubscribes from the host and lets go of it (nothing without a host manager).
  void Disconnect();
  const std::vector<forms::TWinControl*>& Forms() const { return forms_; }
  TcvCustomUISettingsManager& Schemes() { return schemes_; }
  IcvBaseManager* HostManager() const { return host_.Get(); }

  HRESULT SettingsChanged(std::int32_t flags, std::int32_t dockingKind, std::int32_t schemeIndex,
                          std::int32_t fontHandle) override;
  HRESULT Operation4(std::int32_t) override { return S_OK; }

 private:
  void FormFreed(TComponent* component);
  void Changed(std::int32_t flags, std::int32_t dockingKind, std::int32_t schemeIndex, std::int32_t fontHandle);
  TcvCustomUISettingsManager schemes_;
  std::vector<forms::TWinControl*> forms_;
  TcvFreeNotifier notifier_;
  ComPtr<IcvBaseManager> host_;
};

void AcquireUISettingsManager(IcvBaseManager* manager);
void ReleaseUISettingsManager();
// The instance, nil when nobody holds a use.
TUISettingsManager* GetUISettingsManager();
std::int32_t UISettingsManagerUseCount();

}  // namespace pw::checkpoints
