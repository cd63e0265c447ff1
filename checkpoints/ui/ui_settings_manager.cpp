/*
 * Shares one settings object across the module while uses are held, and carries the host's
 * interface settings to the registered forms. The first Acquire builds the object, which
 * subscribes itself and feeds the host's current values through Changed, the path that later
 * notices take too. Changed updates schemes_ first and then walks forms_, so the forms get the
 * finished scheme. forms_ holds plain pointers, which notifier_ helps to drop when a form is
 * freed. An Acquire is paired with a Release, and the last Release disconnects before it drops the
 * reference.
 */
#include "checkpoints/ui/ui_settings_manager.h"

#include <algorithm>

#include "interfaces/ProbewrightHost_ids.h"
#include "platform/com/safecall.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

struct ModuleState {
  // Plain pointer for quick access; keeper holds the reference that keeps the object alive.
  TUISettingsManager* instance = nullptr;
  ComPtr<IcvUISettingsListener> keeper;
  std::int32_t uses = 0;
  ~ModuleState() {
    // The module's end: every use is released, so the host hears of the last one.
    try {
      while (uses > 0) ReleaseUISettingsManager();
    } catch (...) {
    }
    keeper = nullptr;
  }
};
ModuleState& State() {
  static ModuleState state;
  return state;
}

// A failing GetService raises, while a service without this interface gives null, which the
// callers take as nothing to subscribe to.
ComPtr<IcvMainWindowService> MainWindowService(IcvBaseManager* manager) {
  ComPtr<IUnknown> service;
  OleCheck(manager->GetService(services::kMainWindow, service.Put()));
  return service.As<IcvMainWindowService>();
}

}  // namespace

TUISettingsManager::TUISettingsManager(IcvBaseManager* manager) : host_(manager) {
  notifier_.OnComponentFreed = [this](TComponent* c) { FormFreed(c); };
  if (!manager) return;
  ComPtr<IcvMainWindowService> service = MainWindowService(manager);
  if (!service) return;
  auto registry = service.As<IcvListenerRegistry>();
  if (!registry) throw EOleSysError(u"The main-window service has no listener registry", E_NOINTERFACE);
  auto* self = static_cast<IcvUISettingsListener*>(this);
  OleCheck(registry->Register(self));
  // A constructor that throws never has its destructor run, so the registration has to be undone
  // here.
  try {
    std::int32_t kind = 0, index = 0;
    OleCheck(service->GetDockingKind(&kind));
    OleCheck(service->GetSchemeIndex(&index));
    // Flags 3 is 2 + 1: take the scheme index, then the docking kind. The font argument 0 is
    // ignored because bit 4 is clear, and forms_ is still empty.
    Changed(3, kind, index, 0);
  } catch (...) {
    // No instance is kept: the host lets go of it before the error passes on.
    registry->Remove(self);
    host_ = nullptr;
    throw;
  }
}

TUISettingsManager::~TUISettingsManager() {
  try {
    Disconnect();
  } catch (...) {
  }
  for (TWinControl* f : forms_) notifier_.RemoveComponent(f);
}

void TUISettingsManager::Disconnect() {
  if (!host_) return;
  // host_ is emptied before any call that may raise, so a second Disconnect, such as the
  // destructor's after a Release, returns at once.
  ComPtr<IcvBaseManager> host = std::move(host_);
  host_ = nullptr;
  ComPtr<IcvMainWindowService> service = MainWindowService(host.Get());
  if (!service) return;
  if (auto registry = service.As<IcvListenerRegistry>())
    OleCheck(registry->Remove(static_cast<IcvUISettingsListener*>(this)));
}

void TUISettingsManager::RegisterForm(TWinControl* form) {
  if (!form) return;
  // Registering a form again adds no second entry or notification, but still applies the scheme
  // again.
  if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) {
    notifier_.AddComponent(form);
    forms_.push_back(form);
  }
  ApplyToForm(form);
}

void TUISettingsManager::UnregisterForm(TWinControl* form) {
  auto it = std::find(forms_.begin(), forms_.end(), form);
  if (it == forms_.end()) return;
  notifier_.RemoveComponent(form);
  forms_.erase(it);
}

void TUISettingsManager::ApplyToForm(TWinControl* form) { schemes_.ApplyToControl(form); }

void TUISettingsManager::FormFreed(TComponent* component) {
  // The component is being destroyed: compared, never used.
  auto it = std::find_if(forms_.begin(), forms_.end(), [&](TWinControl* f) { return f == component; });
  if (it != forms_.end()) forms_.erase(it);
}

HRESULT TUISettingsManager::SettingsChanged(std::int32_t flags, std::int32_t dockingKind, std::int32_t schemeIndex,
                                            std::int32_t fontHandle) {
  return SafeCall([&] { Changed(flags, dockingKind, schemeIndex, fontHandle); });
}

void TUISettingsManager::Changed(std::int32_t flags, std::int32_t dockingKind, std::int32_t schemeIndex,
                                 std::int32_t fontHandle) {
  if (flags & 2) {
    // The docking kind is read before the index changes and written back after it, so a notice
    // with flags 2 keeps it. With flags 3 the next step overwrites it with dockingKind.
    const std::int32_t kind = schemes_.Scheme()->Docking().Kind();
    schemes_.SetSchemeIndex(schemeIndex);
    schemes_.Scheme()->Docking().SetKind(kind);
    ApplicationHints().HintWindowClass = schemeIndex == 3 ? &TThemedHintWindow::Class : &THintWindow::Class;
  }
  if (flags & 1) schemes_.Scheme()->Docking().SetKind(dockingKind);
  // The unsigned step stops a handle with its top bit set from being sign-extended in a wider
  // handle type.
  if (flags & 4) schemes_.Scheme()->Font().SetHandle(static_cast<HFONT>(static_cast<std::uint32_t>(fontHandle)));
  // Walks a copy, because applying a scheme may free or unregister forms and so change forms_.
  for (TWinControl* form : std::vector<TWinControl*>(forms_)) {
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) continue;  // freed meanwhile
    if (!form->HandleAllocated()) continue;
    auto* f = dynamic_cast<TCustomForm*>(form);
    const HWND parent = f ? f->ParentWindow() : GetParent(form->Handle());
    if (parent && !IsWindow(parent)) continue;
    ApplyToForm(form);
  }
}

void AcquireUISettingsManager(IcvBaseManager* manager) {
  ModuleState& s = State();
  if (!s.instance) {
    ComPtr<TUISettingsManager> made = MakeObject<TUISettingsManager>(manager);
    // The shared state is filled in after construction has succeeded. While an instance exists,
    // the manager argument of further calls is ignored.
    s.keeper = ComPtr<IcvUISettingsListener>(static_cast<IcvUISettingsListener*>(made.Get()));
    s.instance = made.Get();
  }
  ++s.uses;
}

void ReleaseUISettingsManager() {
  ModuleState& s = State();
  s.uses = std::max(0, s.uses - 1);
  if (s.uses == 0 && s.instance) {
    TUISettingsManager* instance = s.instance;
    // The state is cleared before Disconnect, so GetUISettingsManager answers null meanwhile. The
    // local keeper holds the object until the function ends, even if Disconnect raises.
    s.instance = nullptr;
    ComPtr<IcvUISettingsListener> keeper = std::move(s.keeper);
    s.keeper = nullptr;
    instance->Disconnect();
  }
}

TUISettingsManager* GetUISettingsManager() { return State().instance; }

std::int32_t UISettingsManagerUseCount() { return State().uses; }

}  // namespace pw::checkpoints
