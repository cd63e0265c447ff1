// TpwWebCmpProjectItemEditor: the docked editor of a WebComparison element, the base editor
// (checkpoints/ui/base_editor.h) with the form TWebCmpEditorForm (help context 2099, set up with
// the editor's manager and item). UpdateView reloads the form; Save writes it into the item (the
// change refresh suspended while it writes); SetReadOnly passes the state on to the form, and a
// change the host refuses turns the editor read-only too.
//
// Commands (registered by the action keys, in this order):
//   Delete     {A99D939B-...}  enabled: not read-only and the code editor has a selection
//   Select All {A905939B-...}  enabled: the code editor has text
//   Undo       {4214D71C-...}  enabled: not read-only and undo is possible
//   Redo       {62B802A8-...}  enabled: not read-only and redo is possible
// IpwEditorClipboard handles the text format {6888DBC5-C7F9-4D15-9D19-06E2AA0DCE3C} only:
// CanGetData a selection; GetData the selected text (edURL's when it has the focus) as a wide
// string, the value emptied first; SetData replaces the selection; CanSetData the code editor
// accepts input (its window exists and it is not read-only) and the form is not read-only;
// DeleteSelection and CanDeleteSelection as the Delete command. Other formats answer False or an
// empty value. Without a form every query answers False and every command does nothing.
//
// A damaged element (`damaged_elements.h`) opens in an editor of its own kind: no item behind it,
// its name as the caption, read-only for good (SetReadOnly(False) keeps it so), the form showing
// what is wrong (`TWebCmpEditorForm::ShowDamage`); Save writes nothing and Delete, Undo and Redo
// stay disabled.
// UI thread only.
#pragma once

#include <optional>

#include "checkpoints/compare/ui/cmp_editor_form.h"
#include "checkpoints/common/damaged_elements.h"
#include "checkpoints/ui/base_editor.h"
#include "interfaces/ProbewrightHost_ids.h"

namespace pw::checkpoints {

inline constexpr std::int32_t kCmpEditorHelpContext = 2099;
inline constexpr GUID kTextClipboardFormat = {
    0x6888DBC5, 0xC7F9, 0x4D15, {0x9D, 0x19, 0x06, 0xE2, 0xAA, 0x0D, 0xCE, 0x3C}};
inline constexpr GUID kDeleteAction = keys::kDeleteAction;
inline constexpr GUID kSelectAllAction = keys::kSelectAllAction;
inline constexpr GUID kUndoAction = keys::kUndoAction;
inline constexpr GUID kRedoAction = keys::kRedoAction;

class TpwWebCmpProjectItemEditor final : public TpwFormItemEditor<TWebCmpEditorForm> {
 public:
  TpwWebCmpProjectItemEditor(IcvBaseManager* manager, IpwEditItem* editItem)
      : TpwFormItemEditor(manager, editItem, kCmpEditorHelpContext) {}
  // The read-only editor of a damaged element.
  TpwWebCmpProjectItemEditor(IcvBaseManager* manager, TDamagedElement damaged)
      : TpwFormItemEditor(manager, nullptr, kCmpEditorHelpContext), damaged_(std::move(damaged)) {}
  TWebCmpEditorForm* CmpForm() const { return ItemForm(); }

  // IpwEditorClipboard
  VARIANT_BOOL CanGetData(GUID* format) override;
  void GetData(GUID* format, VARIANT* value) override;
  void SetData(GUID* format, const VARIANT& value) override;
  VARIANT_BOOL CanSetData(GUID* format) override;
  void DeleteSelection() override;
  VARIANT_BOOL CanDeleteSelection() override;
  // IpwProjectItemEditor: a damaged element's editor is captioned with the element's name.
  HRESULT GetCaption(BSTR* caption) override;

 protected:
  void SetUpForm(TWebCmpEditorForm& form) override;
  void RegisterActions() override;
  void DoSetReadOnly(bool readOnly) override;

 private:
  bool CanDelete() const;
  std::optional<TDamagedElement> damaged_;
};

// A new editor of an item as the host receives it (IpwProjectItemEditor, one reference).
HRESULT CreateWebCmpEditor(IcvBaseManager* manager, IpwEditItem* item, IUnknown** editor);
// The read-only editor of a damaged WebComparison element, as the host receives it.
HRESULT CreateDamagedWebCmpEditor(IcvBaseManager* manager, const TDamagedElement& damaged, IUnknown** editor);

}  // namespace pw::checkpoints
