/*
 * Gives callers an IWebBrowser2 object for one browser of the host and turns that browser's events
 * into DWebBrowserEvents2 calls. Requests come through the interface methods or through Invoke,
 * which uses the same methods for navigation, quitting, the document and the location. The browser
 * is held weakly but its event source is shared, so Busy, ReadyState and LocationURL can answer
 * after the browser is gone, while Navigate and Document pass through Alive and fail. OnEvent
 * receives the browser's events; its Quit case sets closed_, which changes what the other members
 * answer.
 */
#include "host/browsers/web_browser.h"

#include <cctype>
#include <utility>

#include "browser/errors.h"
#include "host/browsers/browsers.h"
#include "platform/com/comobject.h"
#include "platform/com/connection_points.h"
#include "platform/com/errorinfo.h"
#include "platform/com/free_threaded.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::host {
namespace {

// MemberId walks this table and ignores case. A new member that scripts call by name needs a row
// here as well as a case in Invoke.
constexpr std::pair<const char16_t*, DISPID> kMembers[] = {
    {u"Navigate", kDispNavigate},
    {u"Navigate2", kDispNavigate2},
    {u"Quit", kDispQuit},
    {u"Document", kDispDocument},
    {u"LocationName", kDispLocationName},
    {u"LocationURL", kDispLocationURL},
    {u"Busy", kDispBusy},
    {u"HWND", kDispHWND},
    {u"ReadyState", kDispReadyState},
    {u"Visible", kDispVisible},
    {dispids::IpwPageBrowser::kPageNavigateName, dispids::IpwPageBrowser::kPageNavigate},
    {dispids::IpwPageBrowser::kPageNavigatedName, dispids::IpwPageBrowser::kPageNavigated},
    {dispids::IpwPageBrowser::kPageReadyName, dispids::IpwPageBrowser::kPageReady},
    {dispids::IpwPageBrowser::kPageURLName, dispids::IpwPageBrowser::kPageURL},
};

class TWebBrowser final
    : public TUntypedDispatch<FreeThreaded<Implements<ComObject, IWebBrowser2, IConnectionPointContainer>>> {
 public:
  TWebBrowser(TBrowsers& browsers, const std::shared_ptr<TestedBrowser>& browser)
      : browsers_(browsers), browser_(browser), events_(browser->events), window_(browser->window) {}

  void Constructed() noexcept override {
    ComObject::Constructed();
    point_ = MakeObject<TConnectionPoint>(DIID_DWebBrowserEvents2, static_cast<IConnectionPointContainer*>(this));
    // Comes after point_ is made: OnEvent uses point_ without a check, and an event may arrive
    // once the listener is in place.
    listener_ = events_->Listen([this](const browser::page_side::BrowserEvent& e) { OnEvent(e); });
  }
  // The listener captured a plain this, so it has to be gone before the members are destroyed.
  ~TWebBrowser() override { events_->Unlisten(listener_); }

  // ---- IWebBrowser2 ----
  HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    return SafeCall([&] {
      // The shared pointer keeps the browser object alive until the navigation returns, even if it
      // leaves the host's list meanwhile.
      auto b = Alive();
      try {
        browsers_.Navigate(*b, WideToUtf8(BstrView(url)));
      } catch (const browser::BrowserError& e) {
        // Rethrown as an OLE error with the same text, the kind of error Alive and Absolute throw
        // too.
        throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
      }
    });
  }
  HRESULT Quit() override {
    return SafeCall([&] {
      // Quitting a browser that is already gone succeeds and does nothing.
      if (auto b = browser_.lock()) browsers_.Close(b->id);
    });
  }
  HRESULT get_Document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    return SafeCall([&] { *document = browsers_.Document(*Alive()).Detach(); });
  }
  HRESULT get_LocationName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return SafeCall([&] {
      std::string title;
      // Does not use Alive, since a closed browser is no error here: the title stays empty and the
      // location is answered instead.
      if (auto b = browser_.lock(); b && !Closed()) {
        try {
          title = b->page->Title();
        } catch (const browser::BrowserError&) {
          title.clear();  // a page that cannot answer (a dialog is open, it closed) has no name
        }
      }
      // Also covers an open page that has no title.
      if (title.empty()) title = events_->LocationUrl();
      *name = SysAllocString(Utf8ToWide(title));
    });
  }
  HRESULT get_LocationURL(BSTR* url) override {
    if (!url) return E_POINTER;
    *url = SysAllocString(Utf8ToWide(events_->LocationUrl()));
    return S_OK;
  }
  HRESULT get_Busy(VARIANT_BOOL* busy) override {
    if (!busy) return E_POINTER;
    *busy = events_->Busy() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_HWND(std::intptr_t* window) override {
    if (!window) return E_POINTER;
    *window = static_cast<std::intptr_t>(window_);
    return S_OK;
  }
  HRESULT get_ReadyState(std::int32_t* state) override {
    if (!state) return E_POINTER;
    *state = static_cast<std::int32_t>(events_->State());
    return S_OK;
  }
  HRESULT get_Visible(VARIANT_BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = Closed() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // Accepted without effect, so a script that sets Visible goes on; get_Visible depends on closed_
  // alone.
  HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }

  // ---- IDispatch ----
  DISPID MemberId(WideStringView name) override {
    for (const auto& [member, id] : kMembers)
      if (SameTextIgnoringCase(name, member)) return id;
    return DISPID_UNKNOWN;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    const std::uint32_t argc = params ? params->cArgs : 0;
    // A property read may arrive flagged as a method call, so both flags count as a read. The
    // cases that test this refuse a plain property put.
    const bool get = flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    // Hands the value over on success only. After a failure the result stays the empty Variant set
    // above.
    auto answer = [&](HRESULT hr, OleVariant value) {
      if (Succeeded(hr) && result) *result = value.Detach();
      return hr;
    };
    HRESULT hr = S_OK;
    switch (id) {
      case kDispNavigate:
      case kDispNavigate2:
      case dispids::IpwPageBrowser::kPageNavigate: {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        OleVariant url;
        // Arguments are stored last to first, so the URL, being the first, is at argc - 1: with
        // three arguments it is rgvarg[2]. The others are ignored.
        if (Failed(VariantChangeType(url.Ptr(), &VariantDeref(params->rgvarg[argc - 1]), 0, VT_BSTR)))
          return DISP_E_TYPEMISMATCH;
        if (id == dispids::IpwPageBrowser::kPageNavigate) {
          // The window-level member takes a URL as an address does: relative to the current page.
          hr = SafeCall([&] { url = OleVariant(Utf8ToWide(Absolute(WideToUtf8(url.AsString())))); });
          // Leaves the switch rather than the method, so the failure still passes through
          // ToDispatchResult.
          if (Failed(hr)) break;
        }
        hr = Navigate(url.Get().bstrVal, nullptr, nullptr, nullptr, nullptr);
        break;
      }
      case kDispQuit:
      case dispids::IpwPageBrowser::kClosePage: hr = Quit(); break;
      case kDispDocument: {
        if (!get) return DISP_E_MEMBERNOTFOUND;
        IDispatch* document = nullptr;
        hr = get_Document(&document);
        OleVariant value(document);
        // The Variant has taken its own reference, so the one from get_Document is given back.
        if (document) document->Release();
        return ToDispatchResult(answer(hr, std::move(value)), excepInfo);
      }
      case dispids::IpwPageBrowser::kPageNavigated: return S_OK;  // Navigate waited for the load already
      case dispids::IpwPageBrowser::kPageReady: {
        if (!get) return DISP_E_MEMBERNOTFOUND;
        std::int32_t state = 0;
        VARIANT_BOOL busy = VARIANT_TRUE;
        get_ReadyState(&state);
        get_Busy(&busy);
        // A login left open: nothing loads until someone answers it.
        const auto b = browser_.lock();
        // Stays False when the browser or its page is gone, so the test is usable after a close.
        const bool login = b && b->page && b->page->OpenLogin().has_value();
        // State 4 without Busy is ready; state 3 with a login open is ready too. Once closed, the
        // answer is False whatever the other two say.
        return answer(S_OK, OleVariant(!Closed() && ((state == 4 && !busy) || login)));
      }
      case kDispLocationName:
      case kDispLocationURL:
      case dispids::IpwPageBrowser::kPageURL: {
        if (!get) return DISP_E_MEMBERNOTFOUND;
        BSTR text = nullptr;
        hr = id == kDispLocationName ? get_LocationName(&text) : get_LocationURL(&text);
        OleVariant value(BstrView(text));
        // The Variant was built from a view of the text and has its own copy, so the string is
        // freed here.
        SysFreeString(text);
        return ToDispatchResult(answer(hr, std::move(value)), excepInfo);
      }
      case kDispBusy:
        if (!get) return DISP_E_MEMBERNOTFOUND;
        return answer(S_OK, OleVariant(events_->Busy()));
      case kDispHWND:
        if (!get) return DISP_E_MEMBERNOTFOUND;
        return answer(S_OK, OleVariant(static_cast<std::int32_t>(window_)));
      case kDispReadyState:
        if (!get) return DISP_E_MEMBERNOTFOUND;
        return answer(S_OK, OleVariant(static_cast<std::int32_t>(events_->State())));
      case kDispVisible:
        // Setting Visible is ignored as in put_Visible. This test comes first because the read
        // below does not look at the flags.
        if (flags & DISPATCH_PROPERTYPUT) return S_OK;
        return answer(S_OK, OleVariant(!Closed()));
      default: return DISP_E_MEMBERNOTFOUND;
    }
    return ToDispatchResult(hr, excepInfo);
  }

  // ---- IConnectionPointContainer ----
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    *point = ComPtr<IConnectionPoint>(point_.Get()).Detach();
    return S_OK;
  }

 private:
  // Locks the browser for one call or throws the closed message. Three things count as closed: the
  // object is destroyed, its Quit event was seen, or the host's list no longer holds this same
  // object under its id. The last covers a browser taken off the list while some other holder
  // still keeps it alive.
  std::shared_ptr<TestedBrowser> Alive() {
    auto b = browser_.lock();
    if (!b || Closed() || browsers_.Find(b->id) != b) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
    return b;
  }
  bool Closed() const { return closed_.load(); }
  // A URL with a scheme as it is; any other resolved against the page's location by the engine's
  // own URL parser.
  std::string Absolute(const std::string& url) {
    // A scheme is a leading letter followed by letters, digits, "+", "." or "-" up to the first
    // colon. In "about:blank" the colon at 5 is the first other character, so the URL is kept. In
    // "a/b:c" the slash at 1 comes before the colon at 3, so it is resolved as relative.
    const auto colon = url.find(':');
    const bool schemed =
        colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
        url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
    if (schemed) return url;
    auto b = Alive();
    try {
      // Dumping through Json quotes and escapes both strings, so a quote mark in the URL does not
      // end the script's string literal. If the answer has no "value", the URL is returned as it
      // was given.
      return b->page
          ->Evaluate("new URL(" + browser::Json(url).dump() + ", " + browser::Json(b->Location()).dump() + ").href")
          .object.value("value", url);
    } catch (const browser::BrowserError& e) {
      throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
    }
  }

  // A failure of a member becomes DISP_E_EXCEPTION with the error's text.
  static HRESULT ToDispatchResult(HRESULT hr, EXCEPINFO* excepInfo) {
    // Success codes pass unchanged, S_FALSE included.
    if (Succeeded(hr)) return hr;
    if (excepInfo) {
      *excepInfo = EXCEPINFO{};
      ComPtr<IErrorInfo> info;
      BSTR text = nullptr;
      // GetErrorInfo takes the thread's error object and gives S_FALSE when there is none; the
      // description then stays null.
      if (GetErrorInfo(0, info.Put()) == S_OK && info && Succeeded(info->GetDescription(&text))) {
        // Ownership of the string moves to the EXCEPINFO, whose receiver frees it, so it is not
        // freed here.
        excepInfo->bstrDescription = text;
      }
      // The return value is DISP_E_EXCEPTION for any failure, so the original code, such as
      // E_FAIL, survives only here.
      excepInfo->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }

  void Raise(DISPID id, std::vector<OleVariant> args) {
    // DISPPARAMS hold the arguments last to first.
    std::vector<VARIANT> reversed;
    // These are plain copies that borrow from args. They are not cleared here, because args still
    // owns the contents and outlives the Fire call.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->Get());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    point_->Fire(id, &params);
  }

  void OnEvent(const browser::page_side::BrowserEvent& e) {
    IDispatch* self = static_cast<IWebBrowser2*>(this);
    switch (e.kind) {
      case browser::page_side::BrowserEventKind::BeforeNavigate: {
        OleVariant url(Utf8ToWide(e.url)), flags(std::int32_t{0}), frame(WideStringView(u"")), post,
            headers(WideStringView(u""));
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT urlRef{}, flagsRef{}, frameRef{}, postRef{}, headersRef{}, cancelRef{};
        // Stores just the address of the OleVariant, which must therefore stay in scope until Fire
        // has returned.
        auto byRef = [](VARIANT& ref, OleVariant& of) {
          ref.vt = VT_BYREF | VT_VARIANT;
          ref.pvarVal = of.Ptr();
        };
        byRef(urlRef, url);
        byRef(flagsRef, flags);
        byRef(frameRef, frame);
        byRef(postRef, post);
        byRef(headersRef, headers);
        cancelRef.vt = VT_BYREF | VT_BOOL;
        cancelRef.byref = &cancel;
        // The sinks are not asked to cancel: a cancelled navigation has no counterpart here.
        VARIANT args[7] = {cancelRef, headersRef, postRef, frameRef, flagsRef, urlRef, OleVariant(self).Detach()};
        DISPPARAMS params{args, nullptr, 7, 0};
        point_->Fire(kEventBeforeNavigate2, &params);
        // This entry alone owns something, the reference to this object. The others point at
        // locals that clean up after themselves.
        VariantClear(&args[6]);
        break;
      }
      case browser::page_side::BrowserEventKind::DownloadBegin: Raise(kEventDownloadBegin, {}); break;
      case browser::page_side::BrowserEventKind::DownloadComplete: Raise(kEventDownloadComplete, {}); break;
      case browser::page_side::BrowserEventKind::NavigateComplete:
      case browser::page_side::BrowserEventKind::DocumentComplete: {
        OleVariant url(Utf8ToWide(e.url));
        VARIANT urlRef{};
        urlRef.vt = VT_BYREF | VT_VARIANT;
        urlRef.pvarVal = url.Ptr();
        VARIANT args[2] = {urlRef, OleVariant(self).Detach()};
        DISPPARAMS params{args, nullptr, 2, 0};
        // Both events carry the same two arguments, this object and the URL, and differ in their
        // id alone.
        point_->Fire(e.kind == browser::page_side::BrowserEventKind::DocumentComplete ? kEventDocumentComplete
                                                                                      : kEventNavigateComplete2,
                     &params);
        VariantClear(&args[1]);
        break;
      }
      case browser::page_side::BrowserEventKind::NewWindow: {
        IDispatch* popup = nullptr;
        // Looks for the new window among the host's browsers by its page's target id. If none
        // matches, popup stays null and the sinks are given a null object.
        for (const auto& b : browsers_.List()) {
          if (b->page && b->page->TargetId() == e.targetId) {
            auto object = browsers_.BrowserObject(*b);
            popup = object.Detach();
            break;
          }
        }
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[2]{};
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].byref = &cancel;
        args[1].vt = VT_BYREF | VT_DISPATCH;
        // The sinks get the address of popup and may put another object there. What it holds after
        // Fire is released, hence the null test below.
        args[1].byref = &popup;
        DISPPARAMS params{args, nullptr, 2, 0};
        point_->Fire(kEventNewWindow2, &params);
        if (popup) popup->Release();
        break;
      }
      case browser::page_side::BrowserEventKind::WindowActivate: Raise(kEventWindowActivate, {}); break;
      case browser::page_side::BrowserEventKind::Quit:
        // Set before the event is fired, so a sink that calls back already finds Visible False and
        // Navigate failing. Disconnecting has to come last, or OnQuit would reach nobody.
        closed_ = true;
        Raise(kEventOnQuit, {});
        point_->DisconnectAll();  // a quit browser raises nothing more
        break;
      case browser::page_side::BrowserEventKind::DialogOpened:
      case browser::page_side::BrowserEventKind::DialogClosed:
      case browser::page_side::BrowserEventKind::LoginOpened:
      // No event is raised for dialogs and logins; the PageReady member asks the page itself
      // whether a login is open.
      case browser::page_side::BrowserEventKind::LoginClosed: break;
    }
  }

  TBrowsers& browsers_;
  // Weak, so a script that keeps this object does not keep the browser alive.
  std::weak_ptr<TestedBrowser> browser_;
  // Shared, so the state members and Unlisten in the destructor work without the browser.
  std::shared_ptr<browser::page_side::BrowserEvents> events_;
  // Copied at construction, so HWND gives the same value after the browser has gone.
  const HWND window_;
  ComPtr<TConnectionPoint> point_;
  int listener_ = 0;
  // Atomic because the object is free-threaded: the Quit event may set it while another thread
  // reads it.
  std::atomic<bool> closed_{false};
};

}  // namespace

ComPtr<IWebBrowser2> MakeWebBrowser(TBrowsers& browsers, const std::shared_ptr<TestedBrowser>& browser) {
  return ComPtr<IWebBrowser2>(MakeObject<TWebBrowser>(browsers, browser));
}

}  // namespace pw::host
