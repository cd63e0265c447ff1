// TpwWebAccProjectItemEditor: the docked editor of a WebAccessibility element, the base editor
// (checkpoints/ui/base_editor.h) with the form TWebAccEditorForm (help context 2098, initialized
// with the editor's manager and item). UpdateView reloads the form; Save writes it into the item
// (with the change refresh suspended while it writes: the host tells its listeners at once, and
// a reload in the middle of the write would take the item's old values back into the boxes not
// yet written); SetReadOnly passes the state to the form's boxes. It registers no command, so
// Execute answers 2 and UpdateAction disables. Its clipboard interface (IpwEditorClipboard)
// answers that there is nothing to copy, paste or delete, for every format. Operations that
// reach the form do nothing before the form exists (the first SetParentWindow). UI thread only.
#pragma once

#include "checkpoints/accessibility/acc_editor_form.h"
#include "checkpoints/ui/base_editor.h"

namespace pw::checkpoints {

inline constexpr std::int32_t kAccEditorHelpContext = 2098;

class TpwWebAccProjectItemEditor final : public TpwFormItemEditor<TWebAccEditorForm> {
 public:
  TpwWebAccProjectItemEditor(IcvBaseManager* manager, IpwEditItem* editItem)
      : TpwFormItemEditor(manager, editItem, kAccEditorHelpContext) {}
  TWebAccEditorForm* AccForm() const { return ItemForm(); }

  // IpwEditorClipboard
  VARIANT_BOOL CanGetData(GUID*) override { return VARIANT_FALSE; }
  void GetData(GUID*, VARIANT* value) override;
  void SetData(GUID*, const VARIANT&) override {}
  VARIANT_BOOL CanSetData(GUID*) override { return VARIANT_FALSE; }
  void DeleteSelection() override {}
  VARIANT_BOOL CanDeleteSelection() override { return VARIANT_FALSE; }

 protected:
  void SetUpForm(TWebAccEditorForm& form) override { form.Initialize(Manager(), EditItem()); }
};

// A new editor of an item as the host receives it (IpwProjectItemEditor, one reference).
HRESULT CreateWebAccEditor(IcvBaseManager* manager, IpwEditItem* item, IUnknown** editor);

}  // namespace pw::checkpoints
