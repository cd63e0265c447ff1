/*
 * Turns browser and dialog activity into late-bound calls on one event set, which the stub passes
 * to the host as raised events. A browser sink feeds its state machine, whose notifications reach
 * BrowserEvent and then FireEvent, where a worker thread makes the call; dialog polls join the
 * same path at BrowserEvent. Handlers, timer and workers share the maps, sets and job list under
 * lock_, while started_ and busy_ decide whether a handler may still run. Initialize must come
 * before Start, and StopWork takes things down in a fixed order: handlers, then jobs, then sinks.
 */
#include "web/events/web_project_event_provider.h"

#include <mutex>
#include <thread>

#include "core/automation/automation.h"
#include "core/com/agile_objects.h"
#include "core/host/host_services.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/automation/safearray.h"
#include "platform/com/connection_points.h"
#include "platform/com/marshal.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"
#include "web/events/ie_browser_locator.h"
#include "web/navigation/canonical_url.h"
#include "web/navigation/ie_browser_events.h"
#include "web/navigation/node_facts.h"

namespace pw::web {

namespace {

// Also through an apartment-neutral wrapper (the events carry the wrapper).
bool AnswersWebBrowser(IUnknown* browser) {
  // The wrapper is tried first, because the wrapped object has to be asked through QueryWrapped; a
  // plain object is queried directly. Null answers false.
  if (!browser) return false;
  ComPtr<IUnknown> q;
  ComPtr<IcvGlobalObject> global;
  if (Succeeded(browser->QueryInterface(IcvGlobalObject::iid, global.PutVoid())) && global)
    return Succeeded(global->QueryWrapped(kIID_IWebBrowser2, q.PutVoid())) && q;
  return Succeeded(browser->QueryInterface(kIID_IWebBrowser2, q.PutVoid())) && q;
}

// COM gives the same IUnknown pointer for an object at each such query, so the result can be
// compared and used as a map key. Null in gives null out.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IUnknown::iid, identity.PutVoid());
  return identity;
}

// An object without IDispatch gives an empty variant, but a failing call raises, so each caller
// decides what a failure means.
OleVariant LateGet(IUnknown* object, const char16_t* name, std::span<const OleVariant> args = {}) {
  ComPtr<IDispatch> dispatch;
  GlobalToDispatch(object, dispatch);
  if (!dispatch) return {};
  return DispInvoke(dispatch.Get(), name, args);
}

}  // namespace

TpwWebEventSystem DefaultWebEventSystem() {
  TpwWebEventSystem s;
  s.findServerWindow = [](IUnknown* browser) { return FindIEServerWindow(browser); };
  s.dialogServerWindows = [] { return DialogServerWindows(); };
  s.documentOfWindow = [](HWND window) { return GetDocumentOfWindow(window); };
  s.isWindow = [](HWND w) { return pw::IsWindow(w); };
  s.createShellWindows = [] {
    ComPtr<IUnknown> collection;
    if (Failed(CoCreateInstance(kCLSID_ShellWindows, nullptr, CLSCTX_INPROC_SERVER | 4 /* local server */,
                                IUnknown::iid, collection.PutVoid())))
      return ComPtr<IUnknown>();
    return collection;
  };
  s.browserLocation = [](IUnknown* browser) -> WideString {
    try {
      return LateGet(browser, u"LocationURL").AsString();
    } catch (const std::exception&) {
      return {};
    }
  };
  s.retryPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
  return s;
}

// ---- The event stub ----------------------------------------------------------------------

TpwEventStub::TpwEventStub(IcvBaseManager* manager, const IID& eventSetIid) : manager_(manager), iid_(eventSetIid) {
  // Missing type information is tolerated: GetIDsOfNames then fails, while Invoke still works
  // because it needs just the interface id and the DISPID.
  try {
    typeInfo_ = TypeLibraries()->GetTypeInfoOfGuid(iid_);
  } catch (const std::exception&) {
    typeInfo_ = nullptr;
  }
}

HRESULT TpwEventStub::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TpwEventStub::GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** typeInfo) {
  if (!typeInfo) return E_POINTER;
  *typeInfo = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // The caller receives its own reference, so it is counted before the pointer is handed out.
  if (typeInfo_) typeInfo_->AddRef();
  *typeInfo = typeInfo_.Get();
  return S_OK;
}

HRESULT TpwEventStub::GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID,
                                    DISPID* dispIds) {
  if (!typeInfo_) return E_FAIL;
  return typeInfo_->GetIDsOfNames(names, count, dispIds);
}

// Packs the arguments into one variant array and raises the event with it. The array keeps the
// order of rgvarg, which by the IDispatch convention is reversed: for a call with two arguments,
// element 0 is the second argument and element 1 the first.
HRESULT TpwEventStub::Invoke(DISPID dispId, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo,
                             std::uint32_t*) {
  try {
    auto events = GetHostService<IpwActiveXEventManager>(manager_.Get(), IpwActiveXEventManager::iid);
    if (!events) return E_FAIL;
    const std::uint32_t count = params ? params->cArgs : 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (!array) throw EOutOfMemory();
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = array;
    // The variant takes the array over before it is filled, so a raise from the loop below still
    // releases it.
    OleVariant arguments = OleVariant::Attach(holder);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::int32_t index = static_cast<std::int32_t>(i);
      // SafeArrayPutElement stores a copy, so the caller's arguments stay the caller's to free.
      OleCheck(SafeArrayPutElement(array, &index, &params->rgvarg[i]));
    }
    SafeCallCheck(events->RaiseEvent(iid_, dispId, arguments.Get()));
    return S_OK;
  } catch (const std::exception& e) {
    // No exception may cross the COM boundary: it becomes an exception record, with an empty text
    // when it is not one of the library's own, and a source name chosen by its type.
    const auto* pe = dynamic_cast<const Exception*>(&e);
    return ExceptionRecord(excepInfo, pe ? WideStringView(pe->Message()) : WideStringView(u""), E_FAIL,
                           dynamic_cast<const EOleException*>(&e)  ? u"EOleException"
                           : dynamic_cast<const EOleSysError*>(&e) ? u"EOleSysError"
                                                                   : u"Exception");
  }
}

// ---- A sink's connection ------------------------------------------------------------------

// The advised connection of a sink and the provider it reports to. Advise connects when the
// source has the event set; Disconnect lets the provider go under the sink's lock (an event in
// progress finishes first) and unadvises outside it.
struct TpwSinkConnection {
  std::mutex lock;
  ComPtr<TpwWebProjectEventProvider> provider;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;

  void Advise(IUnknown* source, const IID& events, IDispatch* sink) {
    ComPtr<IConnectionPointContainer> container;
    if (source && Succeeded(source->QueryInterface(IConnectionPointContainer::iid, container.PutVoid())) && container &&
        Succeeded(container->FindConnectionPoint(events, point.Put())) && point) {
      // A point is kept only when the advise succeeded, so a non-null point means that cookie is
      // valid. A refused connection is not reported; the sink then simply gets no events.
      if (Failed(point->Advise(sink, &cookie))) point = nullptr;
    }
  }

  void Disconnect() {
    ComPtr<IConnectionPoint> advised;
    ComPtr<TpwWebProjectEventProvider> held;
    {
      // Swapping both out makes a second Disconnect do nothing. The locals are declared outside
      // this block, so the provider's reference is released after the lock.
      std::lock_guard guard(lock);
      advised.Swap(point);
      held.Swap(provider);
    }
    // The lock is not recursive, so an event delivered while Unadvise runs would block on it if it
    // were still held.
    if (advised) advised->Unadvise(cookie);
  }
};

// ---- The sinks' base ------------------------------------------------------------------------

// A sink of the provider: an IDispatch without type information (events come by DISPID) and
// the connection it is advised on.
template <class... Intfs>
class TpwProviderSink : public TUntypedDispatch<Implements<TcvInterfacedObject, Intfs..., IDispatch>> {
 public:
  // An event in progress finishes first; the unadvise runs outside the lock.
  void Disconnect() { connection_.Disconnect(); }

 protected:
  TpwSinkConnection connection_;
};

// ---- A browser's sink --------------------------------------------------------------------

// Advised on the browser's events; hands each to the browser's state machine, one at a time,
// whose notifications go to the provider. Disconnect unadvises and lets the provider go; an
// event in progress finishes first.
class TpwBrowserSink final : public TpwProviderSink<> {
 public:
  TpwBrowserSink(TpwWebProjectEventProvider* provider, IUnknown* browser, IUnknown* wrapper,
                 TpwIEBrowserEventStates::LocationReader location)
      : states_(wrapper, std::move(location)) {
    // Set before Advise, because events can arrive as soon as the connection exists. Provider and
    // sink now hold each other; Disconnect breaks that cycle.
    connection_.provider = provider;
    auto forward = [this](TpwWebEventKind kind) {
      // The forwarders use the provider without a test. That holds because Invoke checks it and
      // keeps the lock for as long as the state machine runs.
      return [this, kind](IUnknown* b) { connection_.provider->BrowserEvent(kind, b, {}); };
    };
    auto forwardUrl = [this](TpwWebEventKind kind) {
      return [this, kind](IUnknown* b, const WideString& url) { connection_.provider->BrowserEvent(kind, b, url); };
    };
    states_.OnBeforeNavigate = forwardUrl(TpwWebEventKind::BeforeNavigate);
    states_.OnPageDownloaded = forwardUrl(TpwWebEventKind::PageDownloaded);
    states_.OnDownloadStarted = forward(TpwWebEventKind::DownloadStarted);
    states_.OnDownloadFinished = forward(TpwWebEventKind::DownloadFinished);
    states_.OnQuit = forward(TpwWebEventKind::Quit);
    connection_.Advise(browser, kDIID_DWebBrowserEvents2, static_cast<IDispatch*>(this));
  }

  HRESULT Invoke(DISPID dispId, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    return SafeCallBoundary([&] {
      // Held through the whole event, including BrowserEvent. Code reached from here must
      // therefore not call Disconnect on this same sink, which would wait for the lock its own
      // thread holds.
      std::lock_guard guard(connection_.lock);
      if (connection_.provider) states_.HandleDispatchEvent(dispId, params);
    });
  }

 private:
  TpwIEBrowserEventStates states_;
};

// ---- The shell-windows adapter -----------------------------------------------------------

class TpwShellWindows final : public TpwProviderSink<IpwShellWindows> {
 public:
  TpwShellWindows(TpwWebProjectEventProvider* provider, ComPtr<IUnknown> collection)
      : collection_(std::move(collection)) {
    connection_.provider = provider;
    connection_.Advise(collection_.Get(), kDIID_DShellWindowsEvents, static_cast<IDispatch*>(this));
  }

  std::int32_t Count() override {
    try {
      // A missing collection or a failed call counts as 0, so a rescan then attaches nothing.
      return collection_ ? LateGet(collection_.Get(), u"Count").AsInt() : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  HRESULT Item(std::int32_t index, IDispatch** browser) override {
    if (!browser) return E_POINTER;
    *browser = nullptr;
    try {
      if (!collection_) return S_OK;
      const OleVariant args[] = {OleVariant(index)};
      OleVariant item = LateGet(collection_.Get(), u"Item", args);
      // The object pointers of both variant types share one union slot, so punkVal reads either.
      // Other types, or a null object, leave the result nil with S_OK.
      if ((item.Type() == VT_DISPATCH || item.Type() == VT_UNKNOWN) && item.Get().punkVal) {
        ComPtr<IDispatch> d;
        if (Succeeded(item.Get().punkVal->QueryInterface(IDispatch::iid, d.PutVoid()))) *browser = d.Detach();
      }
    } catch (const std::exception&) {
    }
    return S_OK;
  }

  // 200: a window was registered (its cookie the first argument); 201: one was revoked.
  HRESULT Invoke(DISPID dispId, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    return SafeCallBoundary([&] {
      if (dispId != 200) return;
      ComPtr<TpwWebProjectEventProvider> provider;
      {
        std::lock_guard guard(connection_.lock);
        // Unlike the browser sink, this one takes a counted copy and leaves the lock before it
        // calls on, so a long rescan does not hold it.
        provider = connection_.provider;
      }
      if (!provider) return;
      ComPtr<IDispatch> browser;
      if (params && params->cArgs > 0) {
        try {
          // Arguments arrive reversed, so the first one is the last element: with cArgs 1 it is
          // rgvarg[0], with cArgs 3 rgvarg[2].
          Item(OleVariant(params->rgvarg[params->cArgs - 1]).AsInt(), browser.Put());
        } catch (const std::exception&) {
        }
      }
      // When the lookup gave nothing, the nil browser makes BrowserOpened rescan the whole
      // collection.
      provider->BrowserOpened(browser.Get());
    });
  }

 private:
  ComPtr<IUnknown> collection_;
};

// ---- The provider ------------------------------------------------------------------------

class TpwWebProjectEventProvider::BusyScope {
 public:
  explicit BusyScope(TpwWebProjectEventProvider& p) : p_(p) {
    // Counting comes before reading started_, and StopWork clears started_ before it reads the
    // count. So either this handler sees the stop or StopWork sees the handler. An inactive scope
    // also stays counted until it is destroyed.
    p_.busy_.fetch_add(1);
    active_ = p_.started_.load();
  }
  ~BusyScope() {
    // fetch_sub gives the old value, so 1 means the last handler has left. With a nested
    // BrowserOpened the count goes 2, 1, 0, and just the final step wakes StopWork.
    if (p_.busy_.fetch_sub(1) == 1) p_.busy_.notify_all();
  }
  explicit operator bool() const { return active_; }

 private:
  TpwWebProjectEventProvider& p_;
  bool active_ = false;
};

TpwWebProjectEventProvider::TpwWebProjectEventProvider(TpwWebEventSystem system) : system_(std::move(system)) {}

TpwWebProjectEventProvider::~TpwWebProjectEventProvider() = default;

HRESULT TpwWebProjectEventProvider::Initialize(IcvBaseManager* manager) {
  return SafeCallBoundary([&] {
    manager_ = manager;
    // Set even when the host has no event manager: the provider can then start and stop, with a
    // nil set.
    initialized_ = true;
    auto events = GetHostService<IpwActiveXEventManager>(manager, IpwActiveXEventManager::iid);
    if (!events) return;
    auto stub = MakeObject<TpwEventStub>(manager, kIID_IpwWebEvent);
    eventSet_ = static_cast<IDispatch*>(stub.Get());
    BString name(kWebEventSetName);
    SafeCallCheck(events->RegisterEventSet(eventSet_.Get(), kIID_IpwWebEvent, name.Get(), 0));
  });
}

HRESULT TpwWebProjectEventProvider::Start() {
  return SafeCallBoundary([&] {
    // A repeated Start, or one before Initialize, succeeds without doing anything.
    if (started_.load() || !initialized_) return;
    // Must precede the attaching below: BrowserOpened ignores its call while this is false.
    started_.store(true);
    auto collection = system_.createShellWindows ? system_.createShellWindows() : nullptr;
    ComPtr<IUnknown> global;
    MakeGlobal(collection.Get(), global);
    // The adapter subscribes in its constructor, before the rescan. A browser that opens in
    // between can therefore arrive twice, and the identity check in ConnectBrowser drops the
    // second.
    auto adapter = MakeObject<TpwShellWindows>(this, global ? global : collection);
    {
      std::lock_guard guard(lock_);
      shellWindows_ = adapter;
    }
    AttachOpenBrowsers();
    timer_ = std::make_unique<TcvOutstandingTimer>(100);
    timer_->SetOnTimer([this](TcvOutstandingTimer*) { PollDialogs(); });
  });
}

void TpwWebProjectEventProvider::StopWork() {
  // The exchange lets one caller through per Start, so Finalize after Stop finds nothing left to
  // do here.
  if (!started_.exchange(false)) return;
  timer_.reset();
  // The value is read again after each wake, since a late handler may have counted itself just to
  // find the provider stopped.
  for (std::int32_t n = busy_.load(); n != 0; n = busy_.load()) busy_.wait(n);
  std::vector<ComPtr<IcvWaitableObject>> jobs;
  std::map<IUnknown*, ComPtr<TpwBrowserSink>> sinks;
  ComPtr<TpwShellWindows> shellWindows;
  {
    std::lock_guard guard(lock_);
    // Taken only now, because a busy handler can still add a job. The waits run outside lock_, so
    // other threads can take it meanwhile.
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job->Wait(INFINITE);
  jobs.clear();
  {
    std::lock_guard guard(lock_);
    // Otherwise the next Start would take these windows as already attached and give their
    // browsers no sink.
    browserWindows_.clear();
    sinks.swap(browserSinks_);
    shellWindows.Swap(shellWindows_);
  }
  // Done without lock_: Disconnect waits for the sink's own lock, and an event holding that lock
  // may itself be waiting for lock_.
  for (auto& [identity, sink] : sinks) sink->Disconnect();
  // Gives back the reference that ConnectBrowser detached into each map key.
  for (auto& [identity, sink] : sinks) identity->Release();
  if (shellWindows) shellWindows->Disconnect();
}

HRESULT TpwWebProjectEventProvider::Stop() {
  return SafeCallBoundary([&] { StopWork(); });
}

HRESULT TpwWebProjectEventProvider::Finalize() {
  return SafeCallBoundary([&] {
    StopWork();
    if (!initialized_) return;
    initialized_ = false;
    // Moved to locals first, so the members are already nil if unregistering raises.
    ComPtr<IcvBaseManager> manager = std::move(manager_);
    ComPtr<IDispatch> eventSet = std::move(eventSet_);
    {
      std::lock_guard guard(lock_);
      dialogWindows_.clear();
    }
    auto events = GetHostService<IpwActiveXEventManager>(manager.Get(), IpwActiveXEventManager::iid);
    if (events && eventSet) SafeCallCheck(events->UnregisterEventSet(kIID_IpwWebEvent));
  });
}

void TpwWebProjectEventProvider::AttachOpenBrowsers() {
  ComPtr<TpwShellWindows> shellWindows;
  {
    std::lock_guard guard(lock_);
    shellWindows = shellWindows_;
  }
  if (!shellWindows) return;
  const std::int32_t count = shellWindows->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    // A window that closed since the count was read comes back nil and is skipped. Since
    // BrowserOpened gets just non-null items here, it cannot start another rescan.
    shellWindows->Item(i, item.Put());
    if (item) BrowserOpened(item.Get());
  }
}

void TpwWebProjectEventProvider::BrowserOpened(IUnknown* browser) {
  BusyScope busy(*this);
  if (!busy) return;
  if (!browser) {
    AttachOpenBrowsers();
    return;
  }
  if (!AnswersWebBrowser(browser)) return;
  // Asked before lock_ is taken, because this calls into the browser. A result of 0 means no
  // server window yet, and then the identity alone prevents a second sink.
  const HWND w = system_.findServerWindow ? system_.findServerWindow(browser) : 0;
  // Check, connect and insert form one step. ConnectBrowser takes lock_ again on this thread, so
  // lock_ has to stay re-entrant.
  std::lock_guard guard(lock_);
  if (w != 0 && browserWindows_.count(w)) return;
  ConnectBrowser(browser);
  if (w != 0) browserWindows_.insert(w);
}

void TpwWebProjectEventProvider::ConnectBrowser(IUnknown* browser) {
  ComPtr<IUnknown> identity = IdentityOf(browser);
  if (!identity) return;
  std::lock_guard guard(lock_);
  if (browserSinks_.count(identity.Get())) return;
  ComPtr<IUnknown> wrapper;
  MakeGlobal(browser, wrapper);
  auto sink = MakeObject<TpwBrowserSink>(this, browser, wrapper.Get(), system_.browserLocation);
  // The key keeps a counted reference until StopWork, so its address cannot be reused by another
  // browser while it is in the map.
  browserSinks_.emplace(identity.Detach(), sink);
}

// Records a window that did not exist yet when the browser was attached; events other than Quit
// come through here.
void TpwWebProjectEventProvider::NoteBrowserWindow(IUnknown* browser) {
  if (!started_.load() || !AnswersWebBrowser(browser)) return;
  const HWND w = system_.findServerWindow ? system_.findServerWindow(browser) : 0;
  if (w == 0) return;
  std::lock_guard guard(lock_);
  browserWindows_.insert(w);
}

void TpwWebProjectEventProvider::BrowserEvent(TpwWebEventKind kind, IUnknown* browser, const WideString& url) {
  BusyScope busy(*this);
  if (!busy) return;
  if (kind != TpwWebEventKind::Quit) NoteBrowserWindow(browser);
  FireEvent(kind, browser, url);
  // Forgetting the window after Quit lets a later browser that gets the same handle be attached.
  // The sink stays in the map until StopWork, since this call may be running under its lock.
  if (kind == TpwWebEventKind::Quit && AnswersWebBrowser(browser)) {
    const HWND w = system_.findServerWindow ? system_.findServerWindow(browser) : 0;
    if (w != 0) {
      std::lock_guard guard(lock_);
      browserWindows_.erase(w);
    }
  }
}

void TpwWebProjectEventProvider::FireEvent(TpwWebEventKind kind, IUnknown* browser, const WideString& url) {
  // Events outside a running test are dropped, not queued.
  if (!manager_ || !IsTestRunning(manager_.Get())) return;
  struct Job {
    ComPtr<IDispatch> eventSet;
    ComPtr<IUnknown> browser;
    WideString url;
    TpwWebEventKind kind;
  };
  // The worker gets its own references and a copy of the URL, so it depends neither on the
  // caller's arguments nor on the provider's members.
  auto job = std::make_shared<Job>(Job{eventSet_, ComPtr<IUnknown>(browser), url, kind});
  ComPtr<IcvWaitableObject> waitable;
  RunWaitableThread(nullptr, waitable, [job](void*) {
    if (!job->eventSet) return;
    const bool withUrl = job->kind == TpwWebEventKind::BeforeNavigate || job->kind == TpwWebEventKind::PageDownloaded;
    OleVariant args[2];
    std::uint32_t count = 0;
    // Filled in reverse, as IDispatch expects: for BeforeNavigate the URL is args[0] and the
    // browser args[1], so the member receives browser, then URL. Quit has count 1, the browser
    // alone.
    if (withUrl) args[count++] = OleVariant(job->url);
    args[count++] = OleVariant(job->browser.Get());
    // The cast relies on OleVariant having exactly the layout of a VARIANT.
    DISPPARAMS params{reinterpret_cast<VARIANTARG*>(args), nullptr, count, 0};
    EXCEPINFO info{};
    job->eventSet->Invoke(WebEventDispId(job->kind), GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr);
    // The result of the call is ignored, but strings in the exception record belong to the caller;
    // SysFreeString accepts null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  });
  std::lock_guard guard(lock_);
  // Wait(0) returns 0 for a finished job, which is dropped without blocking. The caller's busy
  // scope ensures that StopWork does not collect the list before the new job is in it.
  std::erase_if(jobs_, [](const ComPtr<IcvWaitableObject>& j) { return j->Wait(0) == 0; });
  jobs_.push_back(std::move(waitable));
}

WideString TpwWebProjectEventProvider::GetDialogUrl(HWND window) {
  if (!system_.documentOfWindow) return {};
  auto document = system_.documentOfWindow(window);
  if (!document) return {};
  try {
    // Empty stands for no document, a failed read or an empty URL alike, and PollDialogs retries
    // in each case.
    return CanonicalizeUrl(DispInvoke(document.Get(), u"URL", {}, DISPATCH_PROPERTYGET).AsString());
  } catch (const std::exception&) {
    return {};
  }
}

void TpwWebProjectEventProvider::PollDialogs() {
  if (!started_.load()) return;
  // One poll at a time (the timer's, or a caller's), so a dialog is never taken as new twice.
  std::lock_guard poll(pollLock_);
  std::vector<HWND> windows = system_.dialogServerWindows ? system_.dialogServerWindows() : std::vector<HWND>();
  std::vector<WideString> fresh;
  for (HWND w : windows) {
    {
      // Held just for the lookup, as reading the document below can wait on another process.
      // pollLock_ is the outer lock and lock_ the inner one; keep that order.
      std::lock_guard guard(lock_);
      if (dialogWindows_.count(w)) continue;
    }
    WideString url = GetDialogUrl(w);
    if (url.empty()) {
      if (system_.retryPause) system_.retryPause();
      url = GetDialogUrl(w);
    }
    // A URL still empty after the retry is reported as it is.
    fresh.push_back(url);
    std::lock_guard guard(lock_);
    // Marked as known before its events are fired, so a dialog first seen while no test runs is
    // not reported later.
    dialogWindows_.insert(w);
  }
  for (const auto& url : fresh) {
    BrowserEvent(TpwWebEventKind::BeforeNavigate, nullptr, url);
    BrowserEvent(TpwWebEventKind::PageDownloaded, nullptr, url);
  }
  std::lock_guard guard(lock_);
  // Dropping closed windows lets a reused handle count as a new dialog. Without an isWindow
  // function each handle is treated as closed.
  std::erase_if(dialogWindows_, [&](HWND w) { return !(system_.isWindow && system_.isWindow(w)); });
}

std::size_t TpwWebProjectEventProvider::SinkCount() const {
  std::lock_guard guard(lock_);
  return browserSinks_.size();
}
// Includes finished jobs, which stay listed until FireEvent next adds one or StopWork takes the
// list.
std::size_t TpwWebProjectEventProvider::JobCount() const {
  std::lock_guard guard(lock_);
  return jobs_.size();
}
std::size_t TpwWebProjectEventProvider::BrowserWindowCount() const {
  std::lock_guard guard(lock_);
  return browserWindows_.size();
}
std::size_t TpwWebProjectEventProvider::DialogWindowCount() const {
  std::lock_guard guard(lock_);
  return dialogWindows_.size();
}

}  // namespace pw::web
