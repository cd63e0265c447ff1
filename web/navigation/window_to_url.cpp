/*
 * Takes a browser window to a URL and finds the page node that shows it afterwards. ToUrl hands
 * over to ToUrlCore, which activates the window, navigates through NavigateAndWait, falls back to
 * typing the address, and then searches for the page in three widening steps. NavigateTo and Wait
 * use the same NavigateAndWait without that search. Page nodes may vanish while the browser loads,
 * so existence is tested again and again, and whatever depends on the old page (its full name, its
 * URL) is read before navigating.
 */
#include "web/navigation/window_to_url.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "core/host/invoke_expressions.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/wait/wait_helper.h"
#include "web/navigation/browser_processes.h"
#include "web/navigation/canonical_url.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/process_to_url.h"
#include "web/navigation/to_url_log.h"
#include "web/navigation/web_helpers.h"
#include "web/navigation/web_log.h"
#include "web/navigation/window_helpers.h"
#include "web/options/web_testing_options.h"
#include "web/page/page_side.h"

namespace pw::web {

// The context key goes into the page lookups by URL. The waitForPage flag matters in ToUrlCore
// alone, where it decides whether that lookup is repeated; NavigateAndWait waits regardless of it.
TpwWebToUrlMethod::TpwWebToUrlMethod(IcvBaseManager* manager, const GUID& contextKey, bool waitForPage)
    : AutoImplements(manager, std::array{IpwWebObjectLocator::iid, IpwWebPageLocator::iid}), contextKey_(contextKey),
      waitForPage_(waitForPage) {}

ComPtr<IpwSysNode> FindBrowserNode(IUnknown* node) {
  ComPtr<IpwSysNode> at = QueryAs<IpwSysNode>(node);
  while (at) {
    if (SameTextIgnoringCase(GetNodeObjectType(at.Get()), u"browser")) return at;
    ComPtr<IpwSysNode> parent;
    SafeCallCheck(at->GetParent(parent.Put()));
    at = parent;
  }
  return nullptr;
}

ComPtr<IDispatch> GetBrowserObject(IUnknown* node) {
  // An object that is no system node gets null before either source of the browser object is
  // tried.
  if (!QueryAs<IpwSysNode>(node)) return nullptr;
  // A page that gives its page context through its native context: that context's object.
  if (auto native = QueryAs<IpwNativeContext>(node)) {
    ComPtr<IUnknown> contextObject;
    SafeCallCheck(native->GetPageContext(contextObject.Put()));
    if (auto context = QueryAs<IpwObjectContext2>(contextObject.Get())) {
      ComPtr<IDispatch> browser;
      SafeCallCheck(context->GetObject(browser.Put()));
      // A page context without an object is not the end: the context item below is tried next.
      if (browser) return browser;
    }
  }
  auto item = GetNodeContextItem(node);
  if (!item) return nullptr;
  ComPtr<IUnknown> object;
  SafeCallCheck(item->GetNativeObject(object.Put()));
  return QueryAs<IDispatch>(object.Get());
}

bool IsLoginPage(IUnknown* node) {
  auto ex = QueryAs<IpwSysNodeEx>(node);
  if (!ex) return false;
  // The callers ask repeatedly while a page loads, so the children are refreshed first; otherwise
  // a login child that has just appeared could be missed.
  SafeCallCheck(ex->Refresh());
  TpwSysNodeChildren children;
  GetSysNodeChildren(ex.Get(), false, children);
  if (children.empty()) return false;
  if (SameTextIgnoringCase(GetNodeObjectType(children.front().Get()), u"login")) return true;
  // With a single child the last is also the first, which was tested above, hence the size test.
  return children.size() >= 2 && SameTextIgnoringCase(GetNodeObjectType(children.back().Get()), u"login");
}

namespace {

WideString BrowserUrl(IDispatch* browser) { return page_side::Url(browser); }

// The URL of the browser, or empty when it cannot tell.
WideString BrowserUrlOrEmpty(IDispatch* browser) {
  if (!browser) return {};
  // Only EOleSysError becomes an empty URL; other exceptions pass through to the caller.
  try {
    return BrowserUrl(browser);
  } catch (const EOleSysError&) {
    return {};
  }
}

bool Expired(IpwTimeoutCounter* counter) {
  // Starts as expired, so that a counter that leaves the value untouched ends the caller's loop
  // instead of keeping it running.
  VARIANT_BOOL expired = VARIANT_TRUE;
  SafeCallCheck(counter->IsExpired(&expired));
  return expired != VARIANT_FALSE;
}

// Climbs from the node itself to the nearest process node; null when the top is reached without
// one or when the object is no system node.
ComPtr<IpwSysNode> ProcessNodeAbove(IUnknown* node) {
  ComPtr<IpwSysNode> at = QueryAs<IpwSysNode>(node);
  while (at && !QueryAs<IpwSysObjectProcess>(at.Get())) {
    ComPtr<IpwSysNode> parent;
    SafeCallCheck(at->GetParent(parent.Put()));
    at = parent;
  }
  return at;
}

}  // namespace

HRESULT TpwWebToUrlMethod::get_URL(BSTR* value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the URL", E_POINTER);
    *value = nullptr;
    auto browser = GetBrowserObject(GetSliceNode().Get());
    if (!browser) throw EOleSysError(kCannotGetBrowserObject, E_UNEXPECTED);
    *value = BString(BrowserUrl(browser.Get())).Detach();
  });
}

HRESULT TpwWebToUrlMethod::NavigateTo(BSTR url, const VARIANT& waitTime) {
  return SafeCall([&] {
    // A null URL is treated as an empty one. The -1 makes NavigateAndWait take its limit from the
    // settings.
    NavigateAndWait(url ? WideStringView(url) : WideStringView(), true, nullptr, OptionalIntArgument(waitTime, -1));
  });
}

HRESULT TpwWebToUrlMethod::Wait(const VARIANT& waitTime, BSTR* value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the URL", E_POINTER);
    *value = nullptr;
    NavigateAndWait({}, false, nullptr, OptionalIntArgument(waitTime, -1));
    // The URL is read after the wait and may come back empty: unlike get_URL, a browser that
    // cannot tell its URL does not make this call fail.
    auto browser = GetBrowserObject(GetSliceNode().Get());
    *value = BString(CanonicalizeUrl(BrowserUrlOrEmpty(browser.Get()))).Detach();
  });
}

// Returns the URL as it was passed in, not the resolved one, and returns it after a time-out as
// well, so the result does not tell whether the page loaded. A given browser node also permits the
// lookup of a new page node once the old one is gone.
WideString TpwWebToUrlMethod::NavigateAndWait(WideStringView url, bool navigate, IpwSysNode* givenBrowserNode,
                                              std::int32_t waitTime) {
  ComPtr<IpwSysNode> page = GetSliceNode();
  ComPtr<IpwSysNode> browserNode(givenBrowserNode);
  if (!browserNode) browserNode = FindBrowserNode(page.Get());
  ComPtr<IDispatch> browser = GetBrowserObject(page.Get());
  if (!browser) throw EOleSysError(kCannotGetBrowserObject, E_UNEXPECTED);
  // Resolved before the navigation starts, because a relative URL refers to the page shown now;
  // afterwards the browser may already report another address.
  const WideString target = ResolveUrl(BrowserUrlOrEmpty(browser.Get()), url);
  std::int32_t limit = waitTime;
  // Each negative value passes the choice on: a wait time of -1 with the option at -1 and a
  // default time-out of 10000 gives 10000 ms. A wait time of 0 is kept as it is.
  if (limit < 0) {
    limit = IntSetting(manager_.Get(), kPageLoadingTimeoutOption, -1);
    if (limit < 0) limit = IntSetting(manager_.Get(), project::kDefaultWaitTimeoutSetting, kPageLoadingFallbackMs);
    if (limit < 0) limit = kPageLoadingFallbackMs;
  }
  const WideString text = navigate ? u"Navigating to the '" + WideString(url) + u"' web page."
                                   : WideString(u"Waiting until the web page is loaded.");
  auto counter = MakeObject<TpwTimeoutCounter>(manager_.Get(), static_cast<DWORD>(limit), text);
  if (navigate) {
    page_side::Navigate(browser.Get(), WideString(url));
  }
  // The follow-up step needs a page that is still there. If the node went during the navigation, a
  // first pause of 500 ms takes its place.
  if (page && NodeExists(page.Get())) {
    page_side::Navigated(browser.Get(), navigate);
  } else {
    SafeCallCheck(counter->Wait(static_cast<std::int32_t>(kBrowserFirstWaitMs)));
  }
  while (!Expired(counter.Get())) {
    // The lookup runs only for a caller that gave a browser node, which ToUrlCore does. NavigateTo
    // and Wait go on with the browser object fetched at the start.
    if ((!page || !NodeExists(page.Get())) && givenBrowserNode) {
      page = FindPageByProperty(browserNode.Get(), contextKey_, target, false, manager_.Get());
      browser = page ? GetBrowserObject(page.Get()) : nullptr;
      // No replacement page yet: the loop ends here rather than polling on, since ToUrlCore has
      // its own repeated search afterwards.
      if (!browser) break;
    }
    const OleVariant ready = page_side::Ready(browser.Get(), navigate);
    // An answer that is not a Boolean counts as not ready.
    if (ready.Get().vt == VT_BOOL && ready.Get().boolVal != VARIANT_FALSE) {
      // Being ready is not enough, as the browser may still be showing the previous page; the
      // address has to match as well.
      if (SameTextIgnoringCase(CanonicalizeUrl(BrowserUrl(browser.Get())), target)) break;
      if (browserNode && IsLoginPage(browserNode.Get())) break;
    }
    SafeCallCheck(counter->Wait(static_cast<std::int32_t>(kBrowserReadyStepMs)));
  }
  return WideString(url);
}

void TpwWebToUrlMethod::TypeUrlIntoAddressBar(WideStringView url) {
  // The frame process of the page: its own process, or for an IE tab process the "SCODEF:" one.
  ComPtr<IpwSysNode> process = ProcessNodeAbove(GetSliceNode().Get());
  auto p = QueryAs<IpwSysObjectProcess>(process.Get());
  // Returning without typing is no error for the caller: ToUrlCore goes on to search for the page.
  if (!p) return;
  BString name, commandLine;
  SafeCallCheck(p->GetProcessName(name.Put()));
  SafeCallCheck(p->GetCommandLine(commandLine.Put()));
  WideString lower = WideLowerCase(name.View());
  // Removes the four characters of the extension: "IEXPLORE.EXE" becomes "iexplore.exe" and then
  // "iexplore".
  if (lower.ends_with(u".exe")) lower.resize(lower.size() - 4);
  ComPtr<IpwSysNode> frame = process;
  if (lower == u"iexplore") {
    if (commandLine.View().find(u"SCODEF:") != WideStringView::npos) {
      auto wanted = FrameProcessIdOf(commandLine.View());
      // Cleared before the search, so that finding no matching sibling leads to the return below
      // and not to typing into the tab process.
      frame = nullptr;
      ComPtr<IpwSysNode> parent;
      SafeCallCheck(process->GetParent(parent.Put()));
      TpwSysNodeChildren siblings;
      GetSysNodeChildren(parent.Get(), false, siblings);
      for (const auto& s : siblings) {
        auto sp = QueryAs<IpwSysObjectProcess>(s.Get());
        std::int32_t id = 0;
        // A sibling whose id cannot be read is passed over, and without a wanted id none matches.
        if (wanted && sp && Succeeded(sp->GetProcessId(&id)) && id == *wanted) frame = s;
      }
    }
  }
  if (!frame) return;
  const OleVariant index[] = {OleVariant(0)};
  OleVariant window = DispInvoke(DispatchOf(frame.Get()).Get(), u"IEFrame", index);
  const OleVariant keys[] = {OleVariant(MakeAddressBarKeys(CanonicalizeUrl(url)))};
  DispInvoke(VarToDispatch(window.Get()).Get(), u"Keys", keys);
}

HRESULT TpwWebToUrlMethod::ToUrl(BSTR url, const VARIANT& waitTime, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    const WideString given(url ? WideStringView(url) : WideStringView());
    ComPtr<IpwSysNode> node = GetSliceNode();
    WideString fullName;
    // The name is taken now, since the node may no longer exist when the outcome is logged.
    GetSysNodeFullName(manager_.Get(), node.Get(), fullName);
    WideString errorText;
    ComPtr<IDispatch> page = ToUrlCore(given, OptionalIntArgument(waitTime, -1), errorText);
    LogToUrlOutcome(manager_.Get(), fullName, given, errorText, std::nullopt);
    *value = page.Detach();
  });
}

// Reports failure through errorText and a null answer. The order matters: the node, browser node
// and browser object are checked before anything is navigated, and the search starts only after
// the navigation or the typed address.
ComPtr<IDispatch> TpwWebToUrlMethod::ToUrlCore(WideStringView url, std::int32_t waitTime, WideString& errorText) {
  ComPtr<IpwSysNode> node = GetSliceNode();
  if (!node) {
    errorText = kCannotFindPageNode;
    return nullptr;
  }
  ActivateNodeWindow(manager_.Get(), node.Get());
  ComPtr<IpwSysNode> browserNode = FindBrowserNode(node.Get());
  if (!browserNode) {
    errorText = kCannotFindBrowserNode;
    return nullptr;
  }
  ComPtr<IpwSysNode> browser = ReferencedNodeOf(browserNode.Get());
  if (!browser || !GetBrowserObject(node.Get())) {
    errorText = kCannotGetBrowserObject;
    return nullptr;
  }
  // Kept from before the navigation as the base for resolving the URL again below.
  const WideString browserUrl = BrowserUrlOrEmpty(GetBrowserObject(node.Get()).Get());
  WideString target;
  try {
    target = NavigateAndWait(url, true, browser.Get(), waitTime);
    // NavigateAndWait returns the URL it was given, so this happens for an empty URL. The value is
    // otherwise not used; target is set anew after the navigation.
    if (target.empty()) {
      errorText = kUnableToCallNavigateTo;
      return nullptr;
    }
  } catch (const EOleSysError& e) {
    // E_FAIL alone leads on to the address bar; other codes are logged with their message, if
    // there is one, and end the call.
    if (e.ErrorCode() != E_FAIL) {
      WideString name;
      GetSysNodeFullName(manager_.Get(), node.Get(), name);
      if (!e.Message().empty())
        WriteWebLog(manager_.Get(), name, e.Message(), {}, u"", {}, TpwWebLogKind::Error, nullptr);
      errorText = kErrorCallingNavigateTo;
      return nullptr;
    }
    try {
      TypeUrlIntoAddressBar(url);
    } catch (const EOleSysError&) {
      errorText = kErrorCallingNavigateTo;
      return nullptr;
    }
  }
  target = ResolveUrl(browserUrl, url);
  // The page below the browser, looked for every 100 ms within the default wait time-out.
  const std::int32_t limit = std::max(IntSetting(manager_.Get(), project::kDefaultWaitTimeoutSetting, 0), 0);
  ComPtr<IpwSysNode> page;
  {
    auto counter = MakeObject<TpwTimeoutCounter>(manager_.Get(), static_cast<DWORD>(limit),
                                                 u"Waiting for Page('" + target + u"')");
    // The lookup comes before the exit tests, so the page is looked for at least once, even with a
    // limit of 0 or without waitForPage_.
    for (;;) {
      page = FindPageByProperty(browser.Get(), contextKey_, target, false, manager_.Get());
      if (page && NodeExists(page.Get())) break;
      // A node that was found but no longer exists has to be dropped, or the fallbacks below would
      // be skipped.
      page = nullptr;
      if (IsLoginPage(browser.Get())) break;
      if (!waitForPage_ || Expired(counter.Get()) || !IsTestRunning(manager_.Get())) break;
      SafeCallCheck(counter->Wait(static_cast<std::int32_t>(kPageLookStepMs)));
    }
  }
  if (!page)
    if (auto process = ProcessNodeAbove(node.Get())) page = FindVisibleBrowserPage(process.Get(), manager_.Get());
  ComPtr<IDispatch> answer = page ? DispatchOf(page.Get()) : nullptr;
  if (!answer) {
    answer = DispatchOf(FindPageByIdentification(manager_.Get(), PageIdentification(url)).Get());
    // The host's placeholder for a name that denotes nothing is no page.
    if (!answer || !NodeExists(answer.Get())) errorText = kNoPageAfterNavigate;
  }
  return answer;
}

}  // namespace pw::web
