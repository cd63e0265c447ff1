// TpwBaseEditor: the base of the docked editors of project items. The host makes one editor per
// opened item (through the item's IpwEditableItem::CreateEditor) and drives it through
// IpwProjectItemEditor (also answered as {AAE6E3E8-...}, the same table): parent window, bounds,
// showing, activation, caption, read-only state, saving and closing.
//
// The editor owns one form, made by the derived editor's CreateForm at the first
// SetParentWindow: the form loses its border and its AutoScroll, takes the item's name as its
// caption, the editor subscribes to the host's notices of item changes (the manager as
// IpwHostNotifications, 19 with keys::kItemChangedEvent), registers the form with the shared UI
// settings manager (which applies the scheme) and calls FormCreated. A docked form is a child
// window of the parent window the host gives. Show changes only a form that is docked and whose
// visibility differs; the first show applies the scheme once more. SetBounds sets (W+1, H+1)
// first, so the form lays itself out also at an unchanged size.
//
// Change refresh (IpwItemChangeListener 3): nothing while suspended (SuspendRefresh), nothing
// unless the item's revision (IpwEditItem::GetChangeCount, -1 without an item) is newer than the
// one the form last showed and the form's window exists and is visible; then UpdateView. An
// editor that writes into its item itself calls MarkOwnChange first, so its own change does not
// reload the form.
//
// Close runs CanClose and then Done whatever it answers. Done ends the subscription (21) even
// without a form, unregisters and frees the form and drops the manager and the item; a failed
// unsubscription still frees the form and is then answered. The editor holds one use of the UI
// settings manager from its creation to its destruction. Status methods turn an error inside
// into a failure status (the outputs written stay). UI thread only.
//
// TpwBaseEditorEx adds commands: RegisterAction (from RegisterActions, run by FormCreated) finds
// the host's action (the actions service as its registry, 21) and registers the editor as its
// handler (14) under a scope key: the item's key for the item scopes (keys::kItemActionScope,
// kItemActionScope2), else the editor's key; a missing action registers nothing. Execute (the
// host's IpwProjectActionHandler) runs the handler (0) or answers 2; a raising handler's message
// goes to the messenger (17) and the answer is 2. UpdateAction sets the action's enabled state
// (property 0) and, for a kind-2 command, its check mark (property 200). Done withdraws the
// handlers (15) before the base's tear-down.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "core/com/interfaced_object.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "platform/ui/forms/controls.h"

namespace pw::checkpoints {

class TpwBaseEditor : public Implements<TcvInterfacedObject, IpwProjectItemEditor, IpwItemChangeListener> {
 public:
  TpwBaseEditor(IcvBaseManager* manager, IpwEditItem* editItem);
  ~TpwBaseEditor() override;

  forms::TCustomForm* Form() const { return form_.get(); }
  IcvBaseManager* Manager() const { return manager_.Get(); }
  IpwEditItem* EditItem() const { return editItem_.Get(); }
  const GUID& EditorKey() const { return key_; }
  bool ReadOnly() const { return readOnly_; }
  std::int32_t SeenRevision() const { return seenRevision_; }
  // While suspended (counted), change notices do not reload the form.
  void SuspendRefresh() { ++suspendCount_; }
  void ResumeRefresh() { --suspendCount_; }
  // Called by a derived editor before it changes the item itself.
  void MarkOwnChange() { ++seenRevision_; }

  // IpwProjectItemEditor
  void GetKey(GUID* key) override;
  HRESULT GetModified(VARIANT_BOOL* value) override;
  HRESULT AcceptsValue(std::int32_t value, VARIANT_BOOL* accepted) override;
  HRESULT Show(VARIANT_BOOL visible) override;
  HRESULT IsVisible(VARIANT_BOOL* visible) override;
  HRESULT SetParentWindow(std::int32_t ignored, std::int32_t parentWindow) override;
  HRESULT SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  HRESULT GetCaption(BSTR* caption) override;
  HRESULT Save() override;
  HRESULT Close() override;
  void Hook4(std::int32_t) override {}
  HRESULT SaveState(IUnknown* node) override;
  HRESULT LoadState(IUnknown* node) override;
  void Hook1(std::int32_t) override {}
  void Hook2(std::int32_t) override {}
  void GetEditItem(IUnknown** item) override;
  HRESULT GetReadOnly(VARIANT_BOOL* value) override;
  HRESULT SetReadOnly(VARIANT_BOOL value) override;
  std::int32_t GetHelpContext() override;
  HRESULT Activate() override;
  VARIANT_BOOL Hook3(std::int32_t) override { return VARIANT_TRUE; }
  // IpwItemChangeListener
  HRESULT RefreshIfChanged() override;

 protected:
  // Reloads the form from the item (nothing here).
  virtual void UpdateView() {}
  // Makes the editor's form (called once, at the first SetParentWindow).
  virtual std::unique_ptr<forms::TCustomForm> CreateForm() = 0;
  virtual bool CanClose() { return true; }
  virtual void Done();
  // Writes the form's values into the item (nothing here).
  virtual void DoSave() {}
  // The read-only state; a derived editor passes it on to its form after this.
  virtual void DoSetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  virtual void FormCreated() {}
  void DoRefreshIfChanged();
  void* GetInterface(const IID& riid) noexcept override;

 private:
  void EnsureForm();
  WideString Caption();

  std::int32_t seenRevision_ = -1;
  bool readOnly_ = false;
  bool firstShowPending_ = true;
  std::int32_t suspendCount_ = 0;
  std::unique_ptr<forms::TCustomForm> form_;
  ComPtr<IcvBaseManager> manager_;
  ComPtr<IpwEditItem> editItem_;
  GUID key_{};
  bool holdsSettings_ = false;
};

class TpwBaseEditorEx : public Implements<TpwBaseEditor, IpwProjectActionHandler> {
 public:
  using ExecuteHandler = std::function<void()>;
  // (enabled, check mark), both in and out.
  using UpdateHandler = std::function<void(bool&, bool&)>;

  using Implements::Implements;

  // IpwProjectActionHandler
  std::int32_t ExecuteAction(const GUID& action, const VARIANT& param, VARIANT* result) override;
  void UpdateAction(const GUID& action) override;

  // Registers the editor as the handler of the host's action with that key (either handler may
  // be empty); nothing when the host has no such action.
  void RegisterAction(const GUID& actionKey, ExecuteHandler execute, UpdateHandler update);
  std::size_t RegisteredActions() const { return execute_.size(); }
  // The scope key the editor's handlers of an action are registered under.
  GUID ScopeOf(IpwAction* action);

 protected:
  // Registers the derived editor's commands (nothing here).
  virtual void RegisterActions() {}
  void FormCreated() override { RegisterActions(); }
  void Done() override;

 private:
  ComPtr<IpwActionService> Registry();
  std::map<GUID, ExecuteHandler> execute_;
  std::map<GUID, UpdateHandler> update_;
  GUID itemKey_{};
  bool tables_ = true;
};

// The editor of an element whose view is one form of class F (F(nullptr), SetHelpContext,
// OnSaving, Load, Save, SetReadOnly): CreateForm makes it with the help context, the change
// refresh suspended while it saves, and hands it to SetUpForm; UpdateView reloads it, DoSave
// saves it and DoSetReadOnly passes the state on. Each does nothing before the form exists.
template <class F>
class TpwFormItemEditor : public Implements<TpwBaseEditorEx, IpwEditorClipboard> {
 public:
  TpwFormItemEditor(IcvBaseManager* manager, IpwEditItem* editItem, std::int32_t helpContext)
      : Implements(manager, editItem), helpContext_(helpContext) {}
  F* ItemForm() const { return static_cast<F*>(Form()); }

 protected:
  // Gives the new form what it needs beyond the help context and the save notice.
  virtual void SetUpForm(F& form) = 0;
  std::unique_ptr<forms::TCustomForm> CreateForm() override {
    auto form = std::make_unique<F>(nullptr);
    form->SetHelpContext(helpContext_);
    form->OnSaving = [this](bool saving) {
      if (saving) SuspendRefresh();
      else ResumeRefresh();
    };
    SetUpForm(*form);
    return form;
  }
  void UpdateView() override {
    TpwBaseEditorEx::UpdateView();
    if (F* form = ItemForm()) form->Load();
  }
  void DoSave() override {
    if (F* form = ItemForm()) form->Save();
  }
  void DoSetReadOnly(bool readOnly) override {
    TpwBaseEditorEx::DoSetReadOnly(readOnly);
    if (F* form = ItemForm()) form->SetReadOnly(readOnly);
  }

 private:
  std::int32_t helpContext_;
};

// A new editor T(manager, item) as the host receives it: IpwProjectItemEditor, one reference.
// The item is what T is made over (the element's IpwEditItem, or what a damaged one left).
template <class T, class Item>
HRESULT CreateItemEditor(IcvBaseManager* manager, Item&& item, IUnknown** editor) {
  if (!editor) return E_POINTER;
  *editor = nullptr;
  try {
    auto made = MakeObject<T>(manager, std::forward<Item>(item));
    *editor = static_cast<IpwProjectItemEditor*>(made.Get());
    (*editor)->AddRef();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace pw::checkpoints
