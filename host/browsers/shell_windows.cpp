/*
 * Shows the Internet Explorer entries of a TBrowsers list as a COM collection with events. Count
 * and Item walk that list anew on each call under the mutex, and Invoke routes late-bound calls to
 * them. Detach clears the pointer under the same mutex, after which Count gives 0 and Item gives
 * S_FALSE with no object. Notify takes no lock and fires through the connection point made in
 * Constructed.
 */
#include "host/browsers/shell_windows.h"

#include "host/browsers/browsers.h"
#include "platform/rtl/strings.h"

namespace pw::host {

void TShellWindows::Constructed() noexcept {
  ComObject::Constructed();
  point_ = MakeObject<TConnectionPoint>(DIID_DShellWindowsEvents, static_cast<IConnectionPointContainer*>(this));
}

void TShellWindows::Detach() {
  // Waits for a running get_Count or Item, as both hold this mutex while they use the pointer.
  std::lock_guard lock(mutex_);
  browsers_ = nullptr;
}

void TShellWindows::Notify(bool registered, const TestedBrowser& browser) {
  VARIANT cookie{};
  cookie.vt = VT_I4;
  // A browser with id 3 is announced as 0x10003, which Item accepts as well.
  cookie.lVal = kShellCookieBase + browser.id;
  DISPPARAMS params{&cookie, nullptr, 1, 0};
  point_->Fire(registered ? kEventWindowRegistered : kEventWindowRevoked, &params);
}

HRESULT TShellWindows::get_Count(std::int32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  std::lock_guard lock(mutex_);
  if (!browsers_) return S_OK;
  for (const auto& b : browsers_->List())
    if (b->kind == BrowserKind::InternetExplorer) ++*count;
  return S_OK;
}

HRESULT TShellWindows::Item(VARIANT index, IDispatch** browser) {
  if (!browser) return E_POINTER;
  *browser = nullptr;
  OleVariant n;
  // An index that cannot become a number counts as not found, not as an error.
  if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(index), 0, VT_I4))) return S_FALSE;
  const std::int32_t value = n.Get().lVal;
  std::shared_ptr<TestedBrowser> found;
  TBrowsers* browsers = nullptr;
  {
    std::lock_guard lock(mutex_);
    browsers = browsers_;
    if (!browsers) return S_FALSE;
    std::int32_t at = 0;
    for (const auto& b : browsers->List()) {
      if (b->kind != BrowserKind::InternetExplorer) continue;
      // at counts Internet Explorer entries alone. With such browsers of ids 2 and 5, both 1 and
      // 0x10005 find the second.
      if (at++ == value || kShellCookieBase + b->id == value) {
        found = b;
        break;
      }
    }
    if (!found) return S_FALSE;
    // Still under the mutex, so Detach cannot finish while the browser object is being fetched.
    return SafeCall([&] { *browser = browsers->BrowserObject(*found).Detach(); });
  }
}

DISPID TShellWindows::MemberId(WideStringView name) {
  if (SameTextIgnoringCase(name, u"Count")) return kDispShellCount;
  if (SameTextIgnoringCase(name, u"Item")) return kDispShellItem;
  return DISPID_UNKNOWN;
}

HRESULT TShellWindows::Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                              std::uint32_t*) {
  if (result) VariantInit(result);
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  const std::uint32_t argc = params ? params->cArgs : 0;
  if (id == kDispShellCount) {
    std::int32_t count = 0;
    get_Count(&count);
    if (result) *result = OleVariant(count).Detach();
    return S_OK;
  }
  if (id != kDispShellItem) return DISP_E_MEMBERNOTFOUND;
  if (argc != 1) return DISP_E_BADPARAMCOUNT;
  IDispatch* browser = nullptr;
  const HRESULT hr = Item(params->rgvarg[0], &browser);
  // S_FALSE is no failure, so an unknown index goes on and yields a null object in the result.
  if (Failed(hr)) return hr;
  if (result) {
    result->vt = VT_DISPATCH;
    result->pdispVal = browser;  // the reference goes to the result
  } else if (browser) {
    browser->Release();
  }
  return S_OK;
}

HRESULT TShellWindows::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (iid != DIID_DShellWindowsEvents) return CONNECT_E_NOCONNECTION;
  *point = ComPtr<IConnectionPoint>(point_.Get()).Detach();
  return S_OK;
}

}  // namespace pw::host
