/*
 * Finds the page with a given URL under a browser node, polling until it exists and has loaded or
 * the time runs out, and answers a placeholder page when it is not found. Page and WaitPage of
 * both classes go through their WaitForPage to PollForPage, which repeats FindPageUnder. A miss
 * that is reported goes to LogPageNotFound, which gives it to the thread's innermost capture or
 * else to the test log. Late-bound calls enter through Invoke, where short WaitPage calls are
 * filled up to three arguments first. The fields that change after construction, the slice's owner
 * name and the proxy's target, are guarded by each object's lock_, which is not held during
 * searches or logging.
 */
#include "web/lookups/page_find_methods.h"

#include <array>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_settings.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/wait/wait_helper.h"
#include "web/lookups/node_selectors.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/window_to_url.h"
#include "web/page/page_side.h"

namespace pw::web {

namespace {
// Head of a per-thread chain of captures linked through outer_. Being thread-local, it needs no
// lock, and a lookup on another thread does not see it.
thread_local TPageNotFoundCapture* tCapture = nullptr;
}  // namespace

// Captures must end in the reverse order of their creation and on the same thread, as scoped
// locals do. With A made before B, Current answers B, and the end of B brings A back; ending A
// first would leave tCapture pointing at the wrong object.
TPageNotFoundCapture::TPageNotFoundCapture() : outer_(tCapture) { tCapture = this; }
TPageNotFoundCapture::~TPageNotFoundCapture() { tCapture = outer_; }
TPageNotFoundCapture* TPageNotFoundCapture::Current() { return tCapture; }

namespace {

OleVariant VariantArray(std::initializer_list<OleVariant> items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(items.size()));
  if (!array) throw EOleSysError(u"Out of memory", E_OUTOFMEMORY);
  OleVariant v;
  // The Variant takes over the array before it is filled, so an OleCheck that raises in the loop
  // leaves the array with an owner that frees it. SafeArrayPutElement copies each item, so the
  // caller's list may be temporary.
  VARIANT* raw = v.Put();
  raw->vt = VT_ARRAY | VT_VARIANT;
  raw->parray = array;
  std::int32_t i = 0;
  for (const auto& item : items) {
    OleCheck(SafeArrayPutElement(array, &i, item.Ptr()));
    ++i;
  }
  return v;
}

// The object the identification names from Start (Start alone); nil when none.
ComPtr<IUnknown> MatchFrom(IpwSysManager* sysManager, IpwSysNode* start, const VARIANT& names, const VARIANT& values) {
  ComPtr<IUnknown> found;
  SafeCallCheck(sysManager->FindByIdentification(start, VARIANT_TRUE, names, values, 0, found.Put()));
  return found;
}

WideString FullNameOf(IpwSysNode* node) {
  if (!node) return {};
  BString name;
  SafeCallCheck(node->GetFullName(name.Put()));
  return name.Str();
}

ComPtr<IcvBaseManager> HostOf(IpwSysManager* sysManager) {
  ComPtr<IcvBaseManager> host;
  if (sysManager) SafeCallCheck(sysManager->GetManager(host.Put()));
  return host;
}

// A negative time means no limit: -1 gives kNoTimeLimit, while 500 stays 500 ms and 0 stays 0.
DWORD WaitLimit(std::int32_t waitTime) {
  return waitTime < 0 ? TpwTimeoutCounter::kNoTimeLimit : static_cast<DWORD>(waitTime);
}

// Whether a page's document has loaded, as its browser object answers (the page side's Ready);
// a page whose browser gives no Boolean answer counts as loaded.
bool PageLoaded(IDispatch* page) {
  try {
    auto browser = GetBrowserObject(page);
    if (!browser) return true;
    const OleVariant ready = page_side::Ready(browser.Get(), false);
    return ready.Type() != VT_BOOL || ready.AsBool();
  } catch (const EOleSysError&) {
    return true;  // the question failed: the page's existence decides
  }
}

// Looks with `look` until it answers an existing page whose document has loaded, or the counter
// expires (one look without time); a page that exists but still loads when the time is up is
// answered as it is.
template <class Look>
ComPtr<IDispatch> PollForPage(IcvBaseManager* host, WideStringView url, std::int32_t waitTime, Look&& look) {
  // The first look comes before the counter is made, so a page that is ready costs no wait, and
  // the time spent on that look is not charged to the limit.
  ComPtr<IDispatch> page = look();
  ComPtr<TpwTimeoutCounter> counter;
  // The order matters: the null test must come first, and a page is asked about its document only
  // once it is known to exist.
  while (!page || !NodeExists(page.Get()) || !PageLoaded(page.Get())) {
    if (!counter)
      counter = MakeObject<TpwTimeoutCounter>(host, WaitLimit(waitTime), WideFormat(u"Waiting for Page('%s')", {url}));
    SafeCallCheck(counter->Wait(static_cast<std::int32_t>(kPageWaitStepMs)));
    // Starting from True means that a counter which succeeds without giving an answer ends the
    // wait instead of prolonging it.
    VARIANT_BOOL expired = VARIANT_TRUE;
    SafeCallCheck(counter->IsExpired(&expired));
    // The test stands before the next look, so nothing is searched after the time is up. With a
    // limit of 25 ms and quick looks, the page is sought at about 0, 10 and 20 ms, and the third
    // wait ends the loop.
    if (expired != VARIANT_FALSE) break;
    page = look();
  }
  // The loop can also end with a page that has since vanished. It is dropped here so that callers
  // treat it as not found; one that exists but is still loading is kept.
  if (page && !NodeExists(page.Get())) page = nullptr;
  return page;
}

void LogPageNotFound(IcvBaseManager* host, WideStringView url, WideStringView owner, WideStringView elsewhere) {
  const WideString text = WideFormat(kPageNotFoundText, {url});
  const WideString detailText =
      elsewhere.empty()
          ? WideFormat(u"The %s does not contain Page(\"%s\").", {owner, url})
          : WideFormat(u"The %s does not contain Page(\"%s\"), but it was found in the %s.", {owner, url, elsewhere});
  // The capture is asked before the log is fetched, so a captured miss does not depend on a log
  // being available.
  if (TPageNotFoundCapture* capture = TPageNotFoundCapture::Current()) {
    capture->Keep(text, detailText);
    return;
  }
  ComPtr<IpwTestLog> log;
  // A log that cannot be had is no reason to fail the lookup, so the message is dropped. An Error
  // call that fails is different: SafeCallCheck passes that on to the caller.
  try {
    log = GetLogObject(host);
  } catch (const EOleSysError&) {
    return;
  }
  if (!log) return;
  BString message(text), details(detailText);
  SafeCallCheck(log->Error(message.Get(), details.Get(), 300));
}

// The id is asked from the object itself, so that Invoke compares against the same number that
// late-bound callers obtain by name.
DISPID ResolveWaitPage(IDispatch* self) {
  const char16_t* name = u"WaitPage";
  DISPID id = DISPID_UNKNOWN;
  if (Failed(self->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id))) return DISPID_UNKNOWN;
  return id;
}

// Invoke with a completed WaitPage call.
template <class Base>
HRESULT InvokeCompleted(DISPID waitPageId, DISPID dispId, DISPPARAMS* params, Base&& base) {
  if (dispId != waitPageId || !params) return base(params);
  // The completed arguments point into storage, so both locals have to live until base returns.
  std::vector<OleVariant> storage;
  DISPPARAMS completed{};
  try {
    if (!CompleteWaitPageArguments(*params, storage, completed)) return base(params);
  } catch (const EOleSysError& e) {
    // This runs outside SafeCall, and a C++ exception must not cross the COM boundary, so the
    // error becomes the HRESULT of Invoke here.
    return e.ErrorCode();
  }
  return base(&completed);
}

}  // namespace

ComPtr<IDispatch> FindPageUnder(IpwSysManager* sysManager, IpwSysNode* node, WideStringView url,
                                std::int32_t groupIndex) {
  if (!sysManager || !node) return nullptr;
  // Names and values are matched by position, so the two arrays must keep the same order and
  // length.
  const OleVariant names =
      VariantArray({OleVariant(u"ObjectType"), OleVariant(u"ObjectIdentifier"), OleVariant(u"ObjectGroupIndex")});
  const OleVariant values = VariantArray({OleVariant(u"Page"), OleVariant(url), OleVariant(groupIndex)});
  TpwSysNodeChildren children;
  // Children are refreshed on each call; without that, polling would keep looking at the old list
  // and could miss a browser's new page.
  GetSysNodeChildren(node, true, children);
  for (const auto& child : children) {
    auto found = MatchFrom(sysManager, child.Get(), names.Get(), values.Get());
    // An object of another type does not end the search: the loop goes on to the next child, and
    // the first real page wins.
    if (found && SameTextIgnoringCase(GetNodeObjectType(found.Get()), u"page")) return DispatchOf(found.Get());
  }
  return nullptr;
}

std::vector<ComPtr<IpwSysNode>> OtherBrowsers(IpwSysNode* node) {
  std::vector<ComPtr<IpwSysNode>> browsers;
  if (!node) return browsers;
  ComPtr<IpwSysNode> parent;
  SafeCallCheck(node->GetParent(parent.Put()));
  if (!parent) return browsers;
  TpwSysNodeChildren children;
  GetSysNodeChildren(parent.Get(), false, children);
  for (const auto& child : children) {
    if (SameObject(child.Get(), node)) continue;
    auto context = NodeObjectContext(child.Get());
    if (!context) continue;
    BString type;
    OleVariant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    // A sibling that cannot tell its type is skipped, so one odd process does not spoil the
    // search. Failures of GetParent and GetOwnObject are passed to SafeCallCheck instead.
    if (Failed(context->GetObjectType(type.Put(), value.Put(), &found)) || found == VARIANT_FALSE ||
        !SameTextIgnoringCase(type.View(), u"browser"))
      continue;
    ComPtr<IDispatch> own;
    SafeCallCheck(child->GetOwnObject(own.Put()));
    if (NodeText(own.Get(), u"ObjectType") != u"Browser") continue;
    browsers.push_back(child);
  }
  return browsers;
}

namespace {

// What the page lookups answer for a page that is not there: the host's object for
// Page("URL"), whose Exists is False, so a script tests Exists without an exception.
ComPtr<IDispatch> NotFoundPage(IcvBaseManager* host, WideStringView url) {
  return QueryAs<IDispatch>(FindPageByIdentification(host, PageIdentification(url)).Get());
}

}  // namespace

// WaitPage(u, 500) arrives as [500, u] and becomes [500, 0, u]; WaitPage(u) arrives as [u] and
// becomes [0, 0, u]. So a second argument is read as the wait time and not as the group index,
// which is second in the full form.
bool CompleteWaitPageArguments(const DISPPARAMS& in, std::vector<OleVariant>& storage, DISPPARAMS& out) {
  if (in.cArgs >= 3) return false;
  if (in.cArgs == 0) throw EOleSysError(u"WaitPage needs a URL", DISP_E_BADPARAMCOUNT);
  // Named arguments come first in rgvarg and are identified by a separate id list, so the
  // positions used below would not hold for them. The call is left for the normal dispatch.
  if (in.cNamedArgs > 0) return false;
  // Arguments are stored last first: the caller's first is rgvarg[cArgs - 1].
  storage.clear();
  storage.emplace_back(in.cArgs == 2 ? OleVariant(in.rgvarg[0]) : OleVariant(0));  // wait time
  storage.emplace_back(0);                                                         // group index
  storage.emplace_back(in.rgvarg[in.cArgs - 1]);                                   // URL
  out = DISPPARAMS{};
  out.cArgs = 3;
  // The address is taken after the last emplace_back, since growing the vector may move its
  // elements. The caller must leave storage untouched while out is in use. The size check below
  // lets the OleVariant sequence be read as a plain VARIANT array.
  out.rgvarg = storage.front().Ptr();
  static_assert(sizeof(OleVariant) == sizeof(VARIANT));
  return true;
}

// ---- TpwPageFindMethods ---------------------------------------------------------------------

TpwPageFindMethods::TpwPageFindMethods(IpwSysManager* sysManager)
    : AutoImplements(std::array{IpwPageFindMethods::iid}), sysManager_(sysManager) {
  // The virtual call from the constructor body reaches this class's own methods, since the bases
  // are complete by now and the class is final.
  waitPageId_ = ResolveWaitPage(static_cast<IpwPageFindMethods*>(this));
}

ComPtr<IcvBaseManager> TpwPageFindMethods::Host() { return HostOf(sysManager_.Get()); }

ComPtr<IDispatch> TpwPageFindMethods::WaitForPage(WideStringView url, std::int32_t groupIndex, std::int32_t waitTime,
                                                  ComPtr<IpwSysNode>& foundElsewhere) {
  foundElsewhere = nullptr;
  auto node = GetSliceNode();
  {
    // The name is read before the lock is taken, which keeps the mutex from being held across a
    // COM call. A missing node stores an empty name, so that of an earlier wait does not linger.
    const WideString owner = FullNameOf(node.Get());
    std::lock_guard guard(lock_);
    ownerName_ = owner;
  }
  if (!node) return nullptr;
  auto host = Host();
  auto page = PollForPage(host.Get(), url, waitTime,
                          [&] { return FindPageUnder(sysManager_.Get(), node.Get(), url, groupIndex); });
  // This search runs only after the wait has failed and only serves the message: page stays nil
  // even if another browser has it, and just that browser's node is reported.
  if (!page && IsTestRunning(host.Get())) {
    for (const auto& other : OtherBrowsers(node.Get())) {
      if (FindPageUnder(sysManager_.Get(), other.Get(), url, groupIndex)) {
        foundElsewhere = other;
        break;
      }
    }
  }
  return page;
}

HRESULT TpwPageFindMethods::Page(BSTR url, const VARIANT& groupIndex, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    const WideString address(BstrView(url));
    auto host = Host();
    ComPtr<IpwSysNode> elsewhere;
    auto page = WaitForPage(address, OptionalIntArgument(groupIndex, 0),
                            IntSetting(host.Get(), project::kDefaultWaitTimeoutSetting, 0), elsewhere);
    if (!page) {
      WideString owner;
      {
        // The name is copied so that the lock is released before the logging below calls out to
        // other objects.
        std::lock_guard guard(lock_);
        owner = ownerName_;
      }
      // With no other browser found, FullNameOf gives an empty text, and that selects the shorter
      // details in LogPageNotFound.
      LogPageNotFound(host.Get(), address, owner, FullNameOf(elsewhere.Get()));
      page = NotFoundPage(host.Get(), address);
    }
    *value = page.Detach();
  });
}

HRESULT TpwPageFindMethods::WaitPage(BSTR url, std::int32_t groupIndex, std::int32_t waitTime, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    const WideString address(BstrView(url));
    auto host = Host();
    ComPtr<IpwSysNode> elsewhere;
    auto page = WaitForPage(address, groupIndex, waitTime, elsewhere);
    if (!page) {
      page = NotFoundPage(host.Get(), address);
      // WaitForPage fills elsewhere only while a test is running, so outside a test a miss here
      // leaves no message.
      if (elsewhere) {
        WideString owner;
        {
          std::lock_guard guard(lock_);
          owner = ownerName_;
        }
        LogPageNotFound(host.Get(), address, owner, FullNameOf(elsewhere.Get()));
      }
    }
    *value = page.Detach();
  });
}

// Only late-bound calls pass through here. Callers that use the interface directly supply the
// three arguments of WaitPage themselves.
HRESULT TpwPageFindMethods::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  return InvokeCompleted(waitPageId_, dispId, params, [&](DISPPARAMS* p) {
    return AutoImplements::Invoke(dispId, riid, lcid, flags, p, result, excepInfo, argErr);
  });
}

// ---- TpwBrowserProxy ------------------------------------------------------------------------

TpwBrowserProxy::TpwBrowserProxy(IpwSysManager* sysManager, IpwSysNode* target)
    : AutoImplements(std::array{IpwPageFindMethods::iid}), sysManager_(sysManager), target_(target) {
  waitPageId_ = ResolveWaitPage(static_cast<IpwPageFindMethods*>(this));
}

// Returns a counted reference taken under the lock, because FindByIdentification may replace
// target_ on another thread; the caller's node stays alive even then.
ComPtr<IpwSysNode> TpwBrowserProxy::GetTargetNode() {
  std::lock_guard guard(lock_);
  return target_;
}

ComPtr<IcvBaseManager> TpwBrowserProxy::Host() { return HostOf(sysManager_.Get()); }

// The target is fetched anew for each look, so when the proxy moves to another browser during a
// wait, the next look already searches that one.
ComPtr<IDispatch> TpwBrowserProxy::WaitForPage(WideStringView url, std::int32_t groupIndex, std::int32_t waitTime) {
  auto host = Host();
  return PollForPage(host.Get(), url, waitTime,
                     [&] { return FindPageUnder(sysManager_.Get(), GetTargetNode().Get(), url, groupIndex); });
}

HRESULT TpwBrowserProxy::Page(BSTR url, const VARIANT& groupIndex, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    const WideString address(BstrView(url));
    auto host = Host();
    auto page = WaitForPage(address, OptionalIntArgument(groupIndex, 0),
                            IntSetting(host.Get(), project::kDefaultWaitTimeoutSetting, 0));
    if (!page) {
      // The name is read after the wait, so it is that of the browser targeted at this moment. The
      // last text is empty because this class does not search other browsers for a page.
      LogPageNotFound(host.Get(), address, FullNameOf(GetTargetNode().Get()), {});
      page = NotFoundPage(host.Get(), address);
    }
    *value = page.Detach();
  });
}

// A miss here goes straight to the placeholder without a message, unlike in Page.
HRESULT TpwBrowserProxy::WaitPage(BSTR url, std::int32_t groupIndex, std::int32_t waitTime, IDispatch** value) {
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the page", E_POINTER);
    *value = nullptr;
    const WideString address(BstrView(url));
    auto page = WaitForPage(address, groupIndex, waitTime);
    if (!page) page = NotFoundPage(Host().Get(), address);
    *value = page.Detach();
  });
}

// Handled is set to True before the search and stays so when nothing is found, so a nil object is
// the proxy's final answer and not a request to look further.
HRESULT TpwBrowserProxy::FindByIdentification(const VARIANT& names, const VARIANT& values, IDispatch** object,
                                              VARIANT_BOOL* handled) {
  return SafeCall([&] {
    if (!object || !handled) throw EOleSysError(u"No place for the object", E_POINTER);
    *object = nullptr;
    *handled = VARIANT_TRUE;
    auto search = [&](IpwSysNode* under) -> ComPtr<IUnknown> {
      TpwSysNodeChildren children;
      GetSysNodeChildren(under, true, children);
      for (const auto& child : children)
        if (auto found = MatchFrom(sysManager_.Get(), child.Get(), names, values)) return found;
      return nullptr;
    };
    auto target = GetTargetNode();
    if (!target) return;
    auto found = search(target.Get());
    if (!found) {
      for (const auto& other : OtherBrowsers(target.Get())) {
        found = search(other.Get());
        if (found) {
          // The lock covers just the swap, not the search that led to it. If the target is A and
          // only B has the object, B's object is returned and later Page and WaitPage calls search
          // B.
          std::lock_guard guard(lock_);
          target_ = other;
          break;
        }
      }
    }
    *object = DispatchOf(found.Get()).Detach();
  });
}

HRESULT TpwBrowserProxy::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  return InvokeCompleted(waitPageId_, dispId, params, [&](DISPPARAMS* p) {
    return TpwSysNodeProxy::Invoke(dispId, riid, lcid, flags, p, result, excepInfo, argErr);
  });
}

ComPtr<IUnknown> WrapBrowserProxy(IUnknown* node, IpwSysManager* sysManager) {
  if (!node) return nullptr;
  auto sysNode = QueryAs<IpwSysNode>(node);
  // The marker test keeps a proxy from being wrapped in a second one, so the function may be
  // applied repeatedly to the same object.
  if (!sysNode || QueryAs<IpwBrowserProxyMarker>(node)) return ComPtr<IUnknown>(node);
  auto proxy = MakeObject<TpwBrowserProxy>(sysManager, sysNode.Get());
  // The cast names one interface because the proxy implements several, each with an IUnknown base
  // of its own. The result takes its reference before the local proxy gives up its own.
  return ComPtr<IUnknown>(static_cast<IpwPageFindMethods*>(proxy.Get()));
}

}  // namespace pw::web
