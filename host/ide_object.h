// The host's runtime object "IDE" of a script run with --ide: the docked editors of the run's
// project items, opened and closed by the script as the user does in the host.
//   OpenEditor(NAME)   the editor of the project item named NAME (found depth first, ignoring
//                      case) opened as the host opens it (host/item_editors.h); the editors
//                      opened before are hidden (Show False). Answers the editor's form as a
//                      form automation object (host/ui/form_automation.h: Control(name),
//                      Click(), SavePicture(file), the published properties). An item has at
//                      most one editor: for an item whose editor is open it shows that editor
//                      and answers the same form object.
//   CloseEditor(FORM)  the editor's Save (as the host saves before the project) and Close; the
//                      form object fails from then on. A form that is no open editor's is an
//                      error.
//   Queue(ACTION)      the UI actions for the next modal forms (TMainWindowService::Queue).
// CloseAll saves and closes the editors still open (the run's end, before the project's save).
// Failures answer DISP_E_EXCEPTION with the message. UI thread only.
#pragma once

#include <vector>

#include "host/item_editors.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::host {

class TIdeObject final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  TIdeObject(TestHost& host, IpwProjectNode* project);
  ~TIdeObject() override;
  void CloseAll();
  std::size_t OpenEditors() const { return editors_.size(); }

  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override;

 protected:
  DISPID MemberId(WideStringView name) override;

 private:
  struct Entry {
    ComPtr<IpwProjectNode> item;
    TOpenedEditor opened;
    ComPtr<IDispatch> automation;
  };
  ComPtr<IDispatch> Open(WideStringView name);
  void Close(IUnknown* form);

  TestHost& host_;
  ComPtr<IpwProjectNode> project_;
  std::vector<Entry> editors_;
};

}  // namespace pw::host
