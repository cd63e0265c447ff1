/*
 * Opens a project item's editor and finds the form it docked. The editor interface is not asked
 * for its form; instead OpenItemEditor compares the area's child forms, listed by DockedForms,
 * before and after docking. The first list must therefore be taken before SetParentWindow.
 */
#include "host/item_editors.h"

#include <algorithm>

#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/message_layer.h"

namespace pw::host {

std::vector<forms::TCustomForm*> DockedForms(TestHost& host) {
  std::vector<forms::TCustomForm*> out;
  forms::TPanel& area = host.Ui().EditorArea();
  if (!area.HandleAllocated()) return out;
  // Child windows that belong to no form, such as plain controls, fail the cast and are left out.
  for (HWND child = GetWindow(area.Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (auto* form = dynamic_cast<forms::TCustomForm*>(forms::FindControl(child))) out.push_back(form);
  return out;
}

TOpenedEditor OpenItemEditor(TestHost& host, IUnknown* node, WideStringView name) {
  ComPtr<IpwProjectItemEditorProvider> provider;
  for (auto& p : host.Providers().EditorProviders())
    if (p->CanEdit(node) != VARIANT_FALSE) {
      provider = p;
      break;
    }
  if (!provider) throw Exception(u"No editor can edit \"" + WideString(name) + u"\".");
  ComPtr<IUnknown> made;
  OleCheck(provider->CreateEditor(node, made.Put()));
  TOpenedEditor opened;
  opened.editor = QueryAs<IpwProjectItemEditor>(made.Get());
  if (!opened.editor) throw Exception(u"\"" + WideString(name) + u"\" has no docked editor.");
  forms::TForm& workspace = host.Ui().Workspace();
  workspace.Show();
  forms::TPanel& area = host.Ui().EditorArea();
  const auto before = DockedForms(host);
  const RECT client = area.ClientRect();
  OleCheck(opened.editor->SetParentWindow(0, static_cast<std::int32_t>(area.Handle())));
  OleCheck(opened.editor->SetBounds(0, 0, client.Width(), client.Height()));
  OleCheck(opened.editor->Show(VARIANT_TRUE));
  OleCheck(opened.editor->Activate());
  // The loop does not stop at the first new form: if an editor docks several, the last in window
  // order is taken.
  for (auto* form : DockedForms(host))
    if (std::find(before.begin(), before.end(), form) == before.end()) opened.form = form;
  if (!opened.form) {
    // The caller never receives this editor, so it is closed here before the raise.
    opened.editor->Close();
    throw Exception(u"The editor of \"" + WideString(name) + u"\" docked no form.");
  }
  return opened;
}

}  // namespace pw::host
