#include "checkpoints/accessibility/acc_item_editor.h"

#include <cstring>

namespace pw::checkpoints {

void TpwWebAccProjectItemEditor::GetData(GUID*, VARIANT* value) {
  if (value) std::memset(static_cast<void*>(value), 0, sizeof(VARIANT));
}

std::unique_ptr<forms::TCustomForm> TpwWebAccProjectItemEditor::CreateForm() {
  auto form = std::make_unique<TWebAccEditorForm>(nullptr);
  form->SetHelpContext(kAccEditorHelpContext);
  form->OnSaving = [this](bool saving) {
    if (saving) SuspendRefresh();
    else ResumeRefresh();
  };
  form->Initialize(Manager(), EditItem());
  return form;
}

void TpwWebAccProjectItemEditor::UpdateView() {
  TpwBaseEditorEx::UpdateView();
  if (AccForm()) AccForm()->Load();
}

void TpwWebAccProjectItemEditor::DoSave() {
  if (AccForm()) AccForm()->Save();
}

void TpwWebAccProjectItemEditor::DoSetReadOnly(bool readOnly) {
  TpwBaseEditorEx::DoSetReadOnly(readOnly);
  if (AccForm()) AccForm()->SetReadOnly(readOnly);
}

HRESULT CreateWebAccEditor(IcvBaseManager* manager, IpwEditItem* item, IUnknown** editor) {
  if (!editor) return E_POINTER;
  *editor = nullptr;
  try {
    auto made = MakeObject<TpwWebAccProjectItemEditor>(manager, item);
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
