/*
 * Gives scripts a late-bound object that opens and closes the editors of a project's items and
 * queues texts for the host's UI. MemberId maps a name to an id, and Invoke unpacks the argument
 * and runs the member. The open editors live in editors_, each entry holding the item, its editor
 * and the automation object handed to the script; Open looks entries up by item and Close by
 * automation object, both by COM identity. Editors still open at destruction are saved and closed.
 */
#include "host/ide_object.h"

#include "host/ui/form_automation.h"
#include "platform/automation/bstr.h"
#include "platform/automation/dispatch_call.h"
#include "platform/automation/variant.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"

namespace pw::host {

namespace {

constexpr DISPID kOpenEditor = 1, kCloseEditor = 2, kQueue = 3;

// The item named so under the node, depth first (ignoring case); nil when none.
ComPtr<IpwProjectNode> FindItem(IpwProjectNode* node, WideStringView name) {
  ComPtr<IpwProjectNode> found;
  project::ForEachChild(node, [&](IpwProjectNode* child) {
    // A child is tested before its own children, and the first match wins: if A contains an X and
    // another X follows A as its sibling, the X inside A is found.
    if (SameTextIgnoringCase(project::NodeName(child), name)) found = child;
    else found = FindItem(child, name);
    return !found;  // go on while nothing is found
  });
  return found;
}

// COM promises one IUnknown pointer per object whichever interface is held, so these pointers can
// be compared where interface pointers cannot. The result carries no reference: it is good only
// while the caller keeps the object alive.
IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (!object || Failed(object->QueryInterface(IUnknown::iid, identity.PutVoid()))) return object;
  return identity.Get();
}

}  // namespace

TIdeObject::TIdeObject(TestHost& host, IpwProjectNode* project) : host_(host), project_(project) {}

TIdeObject::~TIdeObject() {
  // An exception leaving a destructor would end the program, so it stops here.
  try {
    CloseAll();
  } catch (...) {
  }
}

void TIdeObject::CloseAll() {
  while (!editors_.empty()) {
    // Taken off the list before the calls, so the loop moves on whatever they do. Their results
    // are not checked, unlike in Close: a failing save does not keep the other editors open.
    Entry entry = std::move(editors_.back());
    editors_.pop_back();
    entry.opened.editor->Save();
    entry.opened.editor->Close();
  }
}

ComPtr<IDispatch> TIdeObject::Open(WideStringView name) {
  if (!project_) throw Exception(u"The run has no project: start it with --project.");
  auto item = FindItem(project_.Get(), name);
  if (!item) throw Exception(u"The project has no item \"" + WideString(name) + u"\".");
  // One item has one editor: a second call answers the open one (two editors of one item would
  // each save what they hold, the stale one over the other's change).
  IUnknown* itemIdentity = IdentityOf(item.Get());
  for (auto& e : editors_) {
    if (IdentityOf(e.item.Get()) != itemIdentity) continue;
    // The others are hidden first, so that one editor shows at a time. Only a failure to show the
    // wanted one fails the call.
    for (auto& other : editors_)
      if (&other != &e) other.opened.editor->Show(VARIANT_FALSE);
    OleCheck(e.opened.editor->Show(VARIANT_TRUE));
    return e.automation;
  }
  for (auto& e : editors_) e.opened.editor->Show(VARIANT_FALSE);  // one editor shows at a time
  Entry entry;
  entry.item = item;
  entry.opened = OpenItemEditor(host_, item.Get(), name);
  entry.automation = uihost::MakeControlAutomation(*entry.opened.form);
  // Added only when the editor and its automation object both exist, so a throw above leaves no
  // half-filled entry.
  editors_.push_back(entry);
  return entry.automation;
}

void TIdeObject::Close(IUnknown* form) {
  IUnknown* identity = IdentityOf(form);
  for (auto it = editors_.begin(); it != editors_.end(); ++it) {
    if (IdentityOf(it->automation.Get()) != identity) continue;
    // Moved out before the erase destroys the element. The erase also invalidates the iterator, so
    // the loop must not go on after it.
    Entry entry = std::move(*it);
    editors_.erase(it);
    OleCheck(entry.opened.editor->Save());
    OleCheck(entry.opened.editor->Close());
    return;
  }
  throw Exception(u"The object is no open editor's form.");
}

DISPID TIdeObject::MemberId(WideStringView name) {
  if (SameTextIgnoringCase(name, u"OpenEditor")) return kOpenEditor;
  if (SameTextIgnoringCase(name, u"CloseEditor")) return kCloseEditor;
  if (SameTextIgnoringCase(name, u"Queue")) return kQueue;
  return DISPID_UNKNOWN;
}

HRESULT TIdeObject::Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                           std::uint32_t*) {
  const std::uint32_t argc = params ? params->cArgs : 0;
  // DISPPARAMS holds the arguments last first: of two, arg(0) is rgvarg[1]. Valid only for i below
  // argc.
  auto arg = [&](std::uint32_t i) -> const VARIANT& { return params->rgvarg[argc - 1 - i]; };
  auto text = [&](std::uint32_t i) {
    OleVariant v;
    // Converts into a copy, leaving the caller's argument as it was; a number 12 arrives as "12".
    // A null BSTR is an empty string by convention, hence the test below.
    if (Failed(VariantChangeType(v.Ptr(), &arg(i), 0, VT_BSTR)))
      throw EOleSysError(u"The argument is no text.", DISP_E_TYPEMISMATCH);
    return WideString(v.Ptr()->bstrVal ? v.Ptr()->bstrVal : u"");
  };
  if (id != kOpenEditor && id != kCloseEditor && id != kQueue) return DISP_E_MEMBERNOTFOUND;
  // Every member is a method of one argument: read as a property it answers as a method.
  if (argc != 1) return DISP_E_BADPARAMCOUNT;
  const HRESULT hr = SafeCall([&] {
    // CloseEditor and Queue set nothing more, so they answer an empty variant.
    if (result) VariantClear(result);
    switch (id) {
      case kOpenEditor: {
        ComPtr<IDispatch> form = Open(text(0));
        if (result) {
          result->vt = VT_DISPATCH;
          // The reference passes to the caller's variant. The entry in editors_ keeps its own, so
          // the editor stays open when the script lets go of the form.
          result->pdispVal = form.Detach();
        }
        return;
      }
      case kCloseEditor: {
        const VARIANT& v = arg(0);
        IUnknown* object = v.vt == VT_DISPATCH ? v.pdispVal : v.vt == VT_UNKNOWN ? v.punkVal : nullptr;
        if (!object) throw Exception(u"CloseEditor takes the form OpenEditor answered.");
        Close(object);
        return;
      }
      default: try { host_.Ui().Queue(WideToUtf8(text(0)));
        } catch (const std::exception& e) {
          throw Exception(Utf8ToWide(ExceptionText(e)));
        }
        return;
    }
  });
  return Failed(hr) ? FailedCall(hr, excepInfo) : hr;
}

}  // namespace pw::host
