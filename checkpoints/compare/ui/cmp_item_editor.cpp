/*
 * Connects the host's caption, clipboard, read-only and command calls to the comparison form that
 * the base editor holds. Nearly all state lives in the form, so the methods fetch it through
 * CmpForm() at each call and treat a null result as nothing to do. The one field here, `damaged_`,
 * is set at construction and switches set-up, caption and read-only handling to the damaged
 * variant. CanDelete() serves the Delete command and both clipboard deletion methods, so they
 * agree.
 */
#include "checkpoints/compare/ui/cmp_item_editor.h"

#include <cstring>
#include <filesystem>

#include "platform/automation/bstr.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

bool IsText(const GUID* format) { return format && *format == kTextClipboardFormat; }

}  // namespace

void TpwWebCmpProjectItemEditor::SetUpForm(TWebCmpEditorForm& form) {
  // The qualified call skips this class's override: the form is already read-only when it reports
  // this, so just the base editor's own state has to follow.
  form.OnReadOnly = [this] { TpwBaseEditorEx::DoSetReadOnly(true); };
  form.Setup(Manager(), EditItem());
  if (damaged_) {
    TpwBaseEditorEx::DoSetReadOnly(true);
    // What the file still tells, read only from where the project names it (an absolute path).
    const bool located = std::filesystem::path(WideToUtf8(damaged_->file)).is_absolute();
    // A relative name would be looked up in the process's current directory and could hit an
    // unrelated file, so it yields nullopt and the form gets the text alone.
    form.ShowDamage(damaged_->Text(), located ? ReadComparisonFieldsOfFile(damaged_->file) : std::nullopt);
  }
}

void TpwWebCmpProjectItemEditor::DoSetReadOnly(bool readOnly) {
  // With `damaged_` filled, a request of false still arrives as true.
  TpwFormItemEditor::DoSetReadOnly(readOnly || damaged_);
}

HRESULT TpwWebCmpProjectItemEditor::GetCaption(BSTR* caption) {
  if (!damaged_) return TpwFormItemEditor::GetCaption(caption);
  if (!caption) return E_POINTER;
  *caption = BString(damaged_->name).Detach();
  return S_OK;
}

bool TpwWebCmpProjectItemEditor::CanDelete() const {
  auto* form = CmpForm();
  return form && !form->ReadOnly() && form->HasSelection();
}

void TpwWebCmpProjectItemEditor::RegisterActions() {
  TpwBaseEditorEx::RegisterActions();
  RegisterAction(
      kDeleteAction, [this] { DeleteSelection(); }, [this](bool& enabled, bool&) { enabled = CanDelete(); });
  RegisterAction(
      kSelectAllAction,
      [this] {
        if (CmpForm()) CmpForm()->SelectAll();
      },
      [this](bool& enabled, bool&) { enabled = CmpForm() && CmpForm()->CanSelectAll(); });
  RegisterAction(
      kUndoAction,
      [this] {
        if (CmpForm() && CmpForm()->CanUndo()) CmpForm()->Undo();
      },
      [this](bool& enabled, bool&) { enabled = CmpForm() && CmpForm()->CanUndo(); });
  RegisterAction(
      kRedoAction,
      [this] {
        if (CmpForm() && CmpForm()->CanRedo()) CmpForm()->Redo();
      },
      [this](bool& enabled, bool&) { enabled = CmpForm() && CmpForm()->CanRedo(); });
}

VARIANT_BOOL TpwWebCmpProjectItemEditor::CanGetData(GUID* format) {
  return IsText(format) && CmpForm() && CmpForm()->HasSelection() ? VARIANT_TRUE : VARIANT_FALSE;
}

void TpwWebCmpProjectItemEditor::GetData(GUID* format, VARIANT* value) {
  if (!value) return;
  // Zero bytes make a VT_EMPTY value, the answer for other formats. Earlier content is
  // overwritten, not released, so the caller must pass a value that owns nothing.
  std::memset(static_cast<void*>(value), 0, sizeof(VARIANT));
  if (!IsText(format) || !CmpForm()) return;
  value->vt = VT_BSTR;
  value->bstrVal = BString(CmpForm()->SelectedText()).Detach();
}

void TpwWebCmpProjectItemEditor::SetData(GUID* format, const VARIANT& value) {
  if (!IsText(format) || !CmpForm() || CmpForm()->ReadOnly()) return;
  OleVariant text;
  // Values of other types are converted first, so a VT_I4 of 12 is inserted as "12"; a failed
  // conversion leaves the text alone.
  if (Failed(VariantChangeType(text.Put(), &value, 0, VT_BSTR))) return;
  CmpForm()->ReplaceSelection(WideString(BstrView(text.Get().bstrVal)));
}

VARIANT_BOOL TpwWebCmpProjectItemEditor::CanSetData(GUID* format) {
  auto* form = CmpForm();
  return IsText(format) && form && !form->ReadOnly() && form->EditorAcceptsInput() ? VARIANT_TRUE : VARIANT_FALSE;
}

void TpwWebCmpProjectItemEditor::DeleteSelection() {
  // CanDelete() being true also proves that the form exists.
  if (CanDelete()) CmpForm()->ClearSelection();
}

VARIANT_BOOL TpwWebCmpProjectItemEditor::CanDeleteSelection() { return CanDelete() ? VARIANT_TRUE : VARIANT_FALSE; }

HRESULT CreateWebCmpEditor(IcvBaseManager* manager, IpwEditItem* item, IUnknown** editor) {
  return CreateItemEditor<TpwWebCmpProjectItemEditor>(manager, item, editor);
}

HRESULT CreateDamagedWebCmpEditor(IcvBaseManager* manager, const TDamagedElement& damaged, IUnknown** editor) {
  return CreateItemEditor<TpwWebCmpProjectItemEditor>(manager, damaged, editor);
}

}  // namespace pw::checkpoints
