/*
 * Settles which page a checkpoint run works on and whether it can be used. A page comes either
 * from a script argument through PageArgument or from a stored moniker, which FindPageByMoniker
 * masks and has the host evaluate. ResolveRunPage then accepts or refuses the candidate, with
 * IsWebPageObject as the test it shares with FindWebPageAbove. The reason FindPageByMoniker
 * captures for a failed lookup is meant to be passed on to ResolveRunPage, which prefers it to its
 * general text.
 */
#include "checkpoints/common/run_page.h"

#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "web/lookups/page_find_methods.h"
#include "web/options/web_testing_options.h"

namespace pw::checkpoints {

ComPtr<IUnknown> PageArgument(const VARIANT& v) {
  // Script engines may pass a variant by reference, even nested, so those references are followed
  // first. Other by-reference types are not followed and end in the type mismatch below.
  const VARIANT* p = &v;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
  if (p->vt == VT_DISPATCH) return ComPtr<IUnknown>(p->pdispVal);
  if (p->vt == VT_UNKNOWN) return ComPtr<IUnknown>(p->punkVal);
  // VT_ERROR is how Automation passes an optional argument that was left out.
  if (p->vt == VT_EMPTY || p->vt == VT_NULL || p->vt == VT_ERROR) return nullptr;
  throw EOleSysError(u"The page object is not an object.", DISP_E_TYPEMISMATCH);
}

// Looks at the variant as given: unlike PageArgument it follows no reference, and Null does not
// count as missing.
bool ArgumentMissing(const VARIANT& v) { return v.vt == VT_EMPTY || v.vt == VT_ERROR; }

bool RunStopRequested(IcvBaseManager* manager) {
  if (!manager) return false;
  auto control = GetHostService<IpwRunControl>(manager, services::kRunControl);
  VARIANT_BOOL stop = VARIANT_FALSE;
  // A missing service or a failing query reads as no stop requested, so the run goes on.
  return control && Succeeded(control->IsStopRequested(&stop)) && stop;
}

bool IsWebPageObject(IUnknown* object) {
  auto context = QueryAs<IpwNativeContext>(object);
  if (!context || !QueryAs<IpwSysNode>(object)) return false;
  WideString type;
  ComPtr<IUnknown> information;
  if (Failed(context->GetNodeCallInformation(information.Put()))) return false;
  if (auto call = QueryAs<IpwObjectCallInformation>(information.Get())) {
    BString name;
    if (Succeeded(call->GetName(name.Put()))) type = WideString(name.View());
  }
  // A frame element of the engine's tree tells its tag: an iframe is a frame as well.
  if (!SameTextIgnoringCase(type, u"page") && !SameTextIgnoringCase(type, u"frame") &&
      !SameTextIgnoringCase(type, u"iframe"))
    return false;
  auto dispatch = QueryAs<IDispatch>(object);
  const OleVariant url = DispGetProperty(dispatch.Get(), u"URL", OleVariant(WideString()));
  WideString text;
  // A URL that cannot be turned into text leaves text empty, and the object still passes as a
  // page; only a URL found to hold the marker rules it out.
  try {
    text = url.IsNull() || url.IsEmpty() ? WideString() : url.AsString();
  } catch (...) {
  }
  return WideLowerCase(text).find(u"mhtml:{") == WideString::npos;
}

HRESULT FindWebPageAbove(IpwSysNode* object, ComPtr<IpwSysNode>& page) {
  page = nullptr;
  // The search starts with the object itself. Running out of parents is S_OK with a nil page, so
  // callers must test page as well as the result.
  for (ComPtr<IpwSysNode> at(object); at;) {
    if (IsWebPageObject(at.Get())) {
      page = at;
      return S_OK;
    }
    ComPtr<IpwSysNode> parent;
    if (const HRESULT hr = at->GetParent(parent.Put()); Failed(hr)) return hr;
    at = parent;
  }
  return S_OK;
}

WideString MaskMoniker(WideStringView moniker, bool ignoreDynamic, const std::vector<WideString>& names) {
  // Takes the first "Page" anywhere in the moniker and the next parenthesis after it. For
  // Page("u?a=1").X the parenthesis is at 4, start is 6 and end is 11, so only u?a=1 is masked,
  // and everything around it, quotes included, is kept.
  const std::size_t page = moniker.find(u"Page");
  if (page == WideStringView::npos) return WideString(moniker);
  const std::size_t open = moniker.find(u'(', page);
  if (open == WideStringView::npos || open + 1 >= moniker.size()) return WideString(moniker);
  const char16_t quote = moniker[open + 1];
  const std::size_t start = open + 2;
  // The closing mark reuses whichever quote opened the text, so single quotes work too, and a
  // quote inside the URL ends it only when a parenthesis follows directly.
  const WideString closing{quote, u')'};
  const std::size_t end = moniker.find(closing, start);
  if (end == WideStringView::npos || !ignoreDynamic) return WideString(moniker);
  return WideString(moniker.substr(0, start)) + web::MaskDynamicUrlParams(moniker.substr(start, end - start), names) +
         WideString(moniker.substr(end));
}

WideString MaskMonikerByOption(IcvBaseManager* manager, WideStringView moniker) {
  web::TpwWebTestingOptions options(manager);
  std::vector<WideString> names;
  const bool ignore = options.GetIgnoreDynamicUrlParams();
  // The list is read only when masking is on; otherwise MaskMoniker gets an empty list and returns
  // the moniker unchanged.
  if (ignore) options.GetDynamicParameters(names);
  return MaskMoniker(moniker, ignore, names);
}

ComPtr<IUnknown> FindPageByMoniker(IcvBaseManager* manager, IpwProjectNode* node, WideStringView moniker,
                                   WideString* notFound) {
  // The early returns from here to the evaluation leave notFound untouched, so a caller should
  // pass in an empty string.
  if (moniker.empty()) return nullptr;
  ComPtr<IpwProject> context;
  ComPtr<IpwProjectNode> at(node);
  while (at && !context) {
    // The node itself is tried first, then its parents, so the nearest project supplies the
    // language the moniker is evaluated in.
    context = QueryAs<IpwProject>(at.Get());
    if (context) break;
    ComPtr<IpwProjectNode> parent;
    SafeCallCheck(at->GetParent(parent.Put()));
    at = parent;
  }
  if (!context) return nullptr;
  auto evaluator = GetHostService<IpwRunControl>(manager, services::kRunControl);
  if (!evaluator) return nullptr;
  GUID language{};
  SafeCallCheck(context->GetLanguageKey(&language));
  OleVariant result;
  // A page lookup that fails while the moniker is evaluated tells its reason here, not in a log
  // entry of its own: the caller reports the failure once, with that reason.
  std::optional<web::TPageNotFoundCapture> capture;
  if (notFound) capture.emplace();
  const HRESULT hr = evaluator->Evaluate(BString(MaskMonikerByOption(manager, moniker)).Get(),
                                         OleVariant(GuidToWideString(language)).Get(), result.Put());
  // Read before the result is tested, so the reason reaches the caller on the failing path too.
  if (capture) *notFound = capture->Message();
  if (Failed(hr) || result.Type() != VT_DISPATCH || !result.Get().pdispVal) return nullptr;
  // Asking for IpwSysNode turns an object from outside the host's tree into nil.
  return ComPtr<IUnknown>(QueryAs<IpwSysNode>(result.Get().pdispVal).Get());
}

ComPtr<IpwSysNode> ResolveRunPage(IUnknown* candidate, WideString& problem, WideStringView notFound) {
  auto node = QueryAs<IpwSysNode>(candidate);
  VARIANT_BOOL exists = VARIANT_FALSE;
  // Existence is tested before the page check so that a vanished page is reported as missing, not
  // as the wrong kind of object. A failing NodeExists counts as missing. On success problem is
  // left as it was.
  if (!node || Failed(node->NodeExists(&exists)) || !exists) {
    problem = notFound.empty() ? WideString(kPageMissingText) : WideString(notFound);
    return nullptr;
  }
  if (!IsWebPageObject(node.Get())) {
    problem = WideString(kNotWebPageText);
    return nullptr;
  }
  return node;
}

}  // namespace pw::checkpoints
