/*
 * Carries a docked editor from construction to tear-down. The constructor takes only a key and a
 * use of the settings manager; SetParentWindow builds, subscribes and registers the form, and
 * Close undoes that through the virtual Done. Change notices and activation meet in
 * DoRefreshIfChanged, which compares revision numbers to decide on a reload. The extended editor
 * adds command handlers, kept in maps by action key and registered with the host from FormCreated.
 * Its Done must run before the base's, because withdrawing handlers still needs the manager and
 * the item.
 */
#include "checkpoints/ui/base_editor.h"

#include "checkpoints/ui/ui_settings_manager.h"
#include "core/host/host_services.h"
#include "core/options/options_intf.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/out_params.h"
#include "platform/automation/variant.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

ComPtr<IpwHostNotifications> Notifications(IcvBaseManager* manager) {
  return CastHostObject<IpwHostNotifications>(manager);
}

// The editor as the listener the host keeps (its base COM interface).
IUnknown* AsListener(TpwBaseEditor* editor) { return editor->Identity(); }

}  // namespace

// ---- TpwBaseEditor -----------------------------------------------------------------------------

TpwBaseEditor::TpwBaseEditor(IcvBaseManager* manager, IpwEditItem* editItem) : manager_(manager), editItem_(editItem) {
  // A new key for each instance, so two editors of one item register their editor-scoped actions
  // under different scopes.
  OleCheck(CreateGuid(key_));
  AcquireUISettingsManager(manager);
  holdsSettings_ = true;
}

TpwBaseEditor::~TpwBaseEditor() {
  // An editor destroyed without Close still has its form, which is freed while the settings
  // manager is held.
  form_.reset();
  if (holdsSettings_) ReleaseUISettingsManager();
}

void* TpwBaseEditor::GetInterface(const IID& riid) noexcept {
  if (riid == keys::kProjectItemEditorAlias) return static_cast<IpwProjectItemEditor*>(this);
  return Implements::GetInterface(riid);
}

WideString TpwBaseEditor::Caption() {
  BString caption;
  SafeCallCheck(GetCaption(caption.Put()));
  return WideString(BstrView(caption.Get()));
}

void TpwBaseEditor::EnsureForm() {
  // Later SetParentWindow calls stop here: the form is moved to the new parent, and neither the
  // subscription nor the actions are made twice.
  if (form_) return;
  form_ = CreateForm();
  if (!form_) throw std::runtime_error("the editor made no form");
  form_->SetBorderStyle(TFormBorderStyle::bsNone);
  form_->SetAutoScroll(false);
  // The caption stays UTF-16: an 8-bit conversion would turn non-Latin names into "?".
  form_->SetCaption(Caption());
  // Without a host there is nobody to subscribe to.
  if (auto notifications = Notifications(manager_.Get()))
    SafeCallCheck(notifications->Subscribe(keys::kItemChangedEvent, AsListener(this)));
  if (auto* settings = GetUISettingsManager()) settings->RegisterForm(form_.get());
  // Runs last, so a derived editor finds the form captioned, subscribed and registered when it
  // adds its commands.
  FormCreated();
}

void TpwBaseEditor::GetKey(GUID* key) {
  if (key) *key = key_;
}

HRESULT TpwBaseEditor::GetModified(VARIANT_BOOL* value) {
  return SafeCall([&] { SetOutBool(value, false); });
}

HRESULT TpwBaseEditor::AcceptsValue(std::int32_t value, VARIANT_BOOL* accepted) {
  return SafeCall([&] { SetOutBool(accepted, value == 0); });
}

HRESULT TpwBaseEditor::Show(VARIANT_BOOL visibleFlag) {
  return SafeCall([&] {
    const bool visible = visibleFlag != VARIANT_FALSE;
    if (!manager_ || !form_) return;
    // A form without a parent would open as a window of its own, so it is left as it is.
    if (!form_->ParentWindow() && !form_->Parent()) return;
    if (form_->Visible() == visible) return;
    if (visible) {
      form_->Show();  // the form's OnShow lays it out
    } else {
      form_->SetVisible(false);
    }
    if (visible && firstShowPending_) {
      // Cleared before the scheme is applied, so a failure there is not retried at the next show.
      // Calls that returned above leave it pending.
      firstShowPending_ = false;
      if (auto* settings = GetUISettingsManager()) settings->ApplyToForm(form_.get());
    }
  });
}

HRESULT TpwBaseEditor::IsVisible(VARIANT_BOOL* visible) {
  return SafeCall([&] { SetOutBool(visible, form_ && form_->Visible()); });
}

HRESULT TpwBaseEditor::SetParentWindow(std::int32_t, std::int32_t parentWindow) {
  return SafeCall([&] {
    EnsureForm();
    const HWND window = static_cast<HWND>(parentWindow);
    form_->SetParentWindow(window);
    // Asking for the handle creates the window now; DoRefreshIfChanged skips a form without one. A
    // zero parent undocks the form and creates nothing.
    if (window) form_->Handle();
  });
}

HRESULT TpwBaseEditor::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  return SafeCall([&] {
    // Bounds given before the form exists are dropped, not remembered.
    if (!form_) return;
    // For 200 x 100 the form gets 201 x 101 and then 200 x 100, so the second call is a size
    // change even when the form already had that size.
    form_->SetBounds(left, top, width + 1, height + 1);
    form_->SetBounds(left, top, width, height);
  });
}

HRESULT TpwBaseEditor::GetCaption(BSTR* caption) {
  if (!caption) return E_POINTER;
  *caption = nullptr;
  if (!editItem_) return S_OK;  // no item (or closed): no caption
  return editItem_->GetItemName(caption);
}

HRESULT TpwBaseEditor::Save() {
  return SafeCall([&] { DoSave(); });
}

HRESULT TpwBaseEditor::Close() {
  return SafeCall([&] {
    (void)CanClose();  // answered, not consulted: Close always tears down
    Done();
  });
}

void TpwBaseEditor::Done() {
  std::exception_ptr failure;
  try {
    if (auto notifications = Notifications(manager_.Get()))
      SafeCallCheck(notifications->Unsubscribe(keys::kItemChangedEvent, AsListener(this)));
  } catch (...) {
    // Kept rather than passed on at once, so the form and the references below are still released;
    // Close then answers it as a failure status.
    failure = std::current_exception();
  }
  if (form_) {
    // Takes a use of the settings manager for this step alone and returns it below; the
    // constructor's use lasts until the destructor.
    AcquireUISettingsManager(manager_.Get());
    if (auto* settings = GetUISettingsManager()) settings->UnregisterForm(form_.get());
    ReleaseUISettingsManager();
  }
  // Dropped before the form, so code run by the form's destruction finds Manager() and EditItem()
  // null. Without an item the revision reads as -1, and later change notices do nothing.
  manager_ = nullptr;
  editItem_ = nullptr;
  form_.reset();
  if (failure) std::rethrow_exception(failure);
}

HRESULT TpwBaseEditor::SaveState(IUnknown* node) {
  return SafeCall([&] {
    auto options = CastHostObject<IcvOptionsNode>(node);
    // Saving without an options node is an error, while LoadState answers success for the same
    // argument.
    if (!options) throw EOleSysError(u"The editor's state needs an options node.", E_INVALIDARG);
    ComPtr<IcvOptionsProperties> properties;
    SafeCallCheck(options->GetProperties(properties.Put()));
    SafeCallCheck(properties->SetString(u"Key", GuidToWideString(key_)));
  });
}

HRESULT TpwBaseEditor::LoadState(IUnknown* node) {
  return SafeCall([&] {
    auto options = CastHostObject<IcvOptionsNode>(node);
    if (!options) return;
    ComPtr<IcvOptionsProperties> properties;
    SafeCallCheck(options->GetProperties(properties.Put()));
  });
}

void TpwBaseEditor::GetEditItem(IUnknown** item) {
  if (!item) return;
  *item = editItem_ ? static_cast<IUnknown*>(editItem_.Get()) : nullptr;
  // The caller owns this reference and must release it; after Close the answer is null.
  if (*item) (*item)->AddRef();
}

HRESULT TpwBaseEditor::GetReadOnly(VARIANT_BOOL* value) {
  return SafeCall([&] { SetOutBool(value, readOnly_); });
}

HRESULT TpwBaseEditor::SetReadOnly(VARIANT_BOOL value) {
  return SafeCall([&] { DoSetReadOnly(value != 0); });
}

std::int32_t TpwBaseEditor::GetHelpContext() { return form_ ? form_->HelpContext() : 0; }

HRESULT TpwBaseEditor::Activate() {
  return SafeCall([&] {
    if (!form_) return;
    // Catches up on changes noticed while the form was hidden, which DoRefreshIfChanged leaves
    // pending, before the user gets the focus.
    DoRefreshIfChanged();
    if (form_->Enabled() && form_->Visible() && form_->CanFocus()) form_->SetFocus();
  });
}

HRESULT TpwBaseEditor::RefreshIfChanged() {
  return SafeCall([&] { DoRefreshIfChanged(); });
}

void TpwBaseEditor::DoRefreshIfChanged() {
  if (suspendCount_ > 0) return;
  std::int32_t revision = -1;
  if (editItem_) SafeCallCheck(editItem_->GetChangeCount(&revision));
  // Example: the form shows revision 4 and MarkOwnChange makes it 5. If the item then reports 5,
  // nothing is reloaded; if it reports 6, someone else changed it too and the form reloads.
  if (seenRevision_ >= revision) return;
  // Returns without recording the revision, so a hidden form still counts as outdated and reloads
  // at a later call.
  if (!form_ || !form_->HandleAllocated() || !IsWindowVisible(form_->Handle())) return;
  // Recorded before the reload, so a notice raised from within UpdateView for the same revision
  // ends at the check above.
  seenRevision_ = revision;
  UpdateView();
}

// ---- TpwBaseEditorEx ---------------------------------------------------------------------------

ComPtr<IpwActionService> TpwBaseEditorEx::Registry() {
  auto registry = GetHostService<IpwActionService>(Manager(), services::kActions);
  // A missing service raises, whereas a missing action is passed over by RegisterAction.
  if (!registry) throw std::runtime_error("the host has no action registry");
  return registry;
}

GUID TpwBaseEditorEx::ScopeOf(IpwAction* action) {
  GUID scope{};
  SafeCallCheck(action->GetScope(&scope));
  if (scope == keys::kItemActionScope || scope == keys::kItemActionScope2) {
    // The key is read again while there is an item; without one, the last key read is answered, or
    // the zero key if none was.
    if (EditItem()) SafeCallCheck(EditItem()->GetItemKey(&itemKey_));
    return itemKey_;
  }
  return EditorKey();
}

void TpwBaseEditorEx::RegisterAction(const GUID& actionKey, ExecuteHandler execute, UpdateHandler update) {
  auto registry = Registry();
  ComPtr<IpwAction> action;
  SafeCallCheck(registry->FindAction(actionKey, action.Put()));
  if (!action) return;
  GUID key{};
  SafeCallCheck(action->GetKey(&key));
  // Stored before the host learns of the handler, so a call coming back during registration
  // already finds it. Registering the same key again replaces the function.
  if (execute) execute_[key] = std::move(execute);
  if (update) update_[key] = std::move(update);
  const GUID scope = ScopeOf(action.Get());
  SafeCallCheck(registry->RegisterHandler(actionKey, scope, static_cast<IpwProjectActionHandler*>(this)));
}

std::int32_t TpwBaseEditorEx::ExecuteAction(const GUID& action, const VARIANT&, VARIANT* result) {
  if (result) {
    // The caller's VARIANT must be initialised, since its old content is released here. The answer
    // is Null, as handlers return no value.
    VariantClear(result);
    result->vt = VT_NULL;
  }
  auto found = execute_.find(action);
  if (found == execute_.end()) return 2;
  try {
    found->second();
    return 0;
  } catch (const std::exception& e) {
    try {
      if (auto messenger = GetHostService<IcvMessenger>(Manager(), services::kMessenger)) {
        // The library's own exceptions carry UTF-16 text, used as it is; the text of others is
        // converted from UTF-8.
        const auto* own = dynamic_cast<const Exception*>(&e);
        BString text(own ? own->Message() : Utf8ToWide(e.what()));
        messenger->ShowMessage(text.Get(), 0);
      }
    } catch (...) {
    }
    return 2;
  } catch (...) {
    return 2;
  }
}

void TpwBaseEditorEx::UpdateAction(const GUID& actionKey) {
  // After Done the manager is gone, so late requests end here.
  if (!tables_) return;
  try {
    ComPtr<IpwAction> action;
    SafeCallCheck(Registry()->FindAction(actionKey, action.Put()));
    if (!action) return;
    bool enabled = false, checked = false;
    // An action without an execute handler is shown disabled and its update handler is not asked.
    // With one, it starts enabled and unchecked, and the update handler may change both.
    if (execute_.count(actionKey)) {
      enabled = true;
      if (auto u = update_.find(actionKey); u != update_.end()) u->second(enabled, checked);
    }
    SafeCallCheck(action->SetProperty(0, OleVariant(enabled).Get()));
    std::int32_t kind = 0;
    SafeCallCheck(action->GetKind(&kind));
    if (kind == 2) SafeCallCheck(action->SetProperty(200, OleVariant(checked).Get()));
  } catch (...) {
    // A plain call: nothing passes to the host.
  }
}

void TpwBaseEditorEx::Done() {
  // The handlers are withdrawn first; the base's tear-down runs even when that fails, so no form
  // or subscription is left behind, and the first failure is answered.
  std::exception_ptr failure;
  if (tables_) {
    try {
      // An editor without commands must not ask for the registry, which raises when the host has
      // none and would make closing fail.
      if (!execute_.empty()) {
        auto registry = Registry();
        for (const auto& [key, handler] : execute_) {
          ComPtr<IpwAction> action;
          SafeCallCheck(registry->FindAction(key, action.Put()));
          // The scope is worked out again rather than stored, so it matches the registration only
          // while the item is still held.
          if (action) SafeCallCheck(registry->UnregisterHandler(key, ScopeOf(action.Get())));
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    execute_.clear();
    update_.clear();
    // Makes a second Done skip the withdrawal and turns UpdateAction off.
    tables_ = false;
  }
  try {
    TpwBaseEditor::Done();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pw::checkpoints
