/*
 * Turns automation calls on a window's actions object into input on a browser page. TWindowActions
 * resolves a member name to its number, checks and converts the arguments into one InputAction,
 * records it in the service it shares with the other actions objects, and then performs it.
 * PerformInputAction picks the target from the window handle: an open list window first, then a
 * browser's page, else nothing happens. Engine errors leave as EOleSysError. The service's mutex
 * guards its two logs, not the performing of actions.
 */
#include "host/browsers/input_actions.h"

#include "browser/keys.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

// MemberId and Invoke both read this table, so an action left out of it can be neither found by
// name nor called by number.
constexpr std::pair<const char16_t*, DISPID> kActionNames[] = {
    {u"Click", kActionClick},       {u"ClickM", kActionClickM},       {u"ClickR", kActionClickR},
    {u"DblClick", kActionDblClick}, {u"DblClickR", kActionDblClickR}, {u"HoverMouse", kActionHoverMouse},
    {u"Keys", kActionKeys},         {u"DblClickM", kActionDblClickM}};

class TWindowActions final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  TWindowActions(ComPtr<TInputService> service, std::int32_t window) : service_(std::move(service)), window_(window) {}

  DISPID MemberId(WideStringView name) override {
    for (const auto& [member, id] : kActionNames)
      if (SameTextIgnoringCase(name, member)) return id;
    return DISPID_UNKNOWN;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    // No action returns a value, so the result is set to empty before any check can fail.
    if (result) VariantInit(result);
    bool known = false;
    for (const auto& entry : kActionNames) known = known || entry.second == id;
    if (!known) return DISP_E_MEMBERNOTFOUND;
    // The count must match exactly: no argument is optional, and the loop below relies on at most
    // three to stay inside values.
    if (!params || params->cArgs != InputActionArgumentCount(id)) return DISP_E_BADPARAMCOUNT;
    InputAction action;
    action.window = window_, action.action = id;
    if (id == kActionKeys) {
      OleVariant text;
      // Anything that converts to text is accepted, so the integer 5 types as "5".
      if (Failed(VariantChangeType(text.Ptr(), &params->rgvarg[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
      action.keys = WideString(BstrView(text.Get().bstrVal));
    } else {
      // HoverMouse fills only the first two, leaving shift at 0.
      std::int32_t values[3] = {};
      const std::uint32_t count = params->cArgs;
      for (std::uint32_t i = 0; i < count; ++i) {
        OleVariant n;
        // Automation passes arguments last first: for Click(10, 20, 0x4000), rgvarg[2] holds 10
        // and becomes values[0].
        if (Failed(VariantChangeType(n.Ptr(), &params->rgvarg[count - 1 - i], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        values[i] = n.Get().lVal;
      }
      action.x = values[0], action.y = values[1], action.shift = values[2];
    }
    const HRESULT hr = SafeCall([&] {
      try {
        Perform(action);
      } catch (const browser::BrowserError& e) {
        throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
      }
    });
    return Failed(hr) ? FailedCall(hr, excepInfo) : S_OK;
  }

 private:
  void Perform(const InputAction& action) {
    // The parsed strokes are dropped here; the call serves to throw before Record, and
    // PerformOnPage parses again.
    if (action.action == kActionKeys) browser::ParseKeyString(action.keys);  // refused: nothing at all
    // Recorded before it is performed, so an action that then fails on the page still shows in
    // Actions().
    service_->Record(action);
    PerformInputAction(service_->Browsers(), action);
  }

  ComPtr<TInputService> service_;
  std::int32_t window_;
};

void PerformOnPage(TBrowsers& browsers, const InputAction& action) {
  const HWND window = static_cast<HWND>(action.window);
  std::vector<browser::KeyStroke> strokes;
  if (action.action == kActionKeys) strokes = browser::ParseKeyString(action.keys);  // refused: nothing at all
  if (browsers.FindByListWindow(window)) {
    // Accepted keys close the list whatever they are, and none of them reaches the page; hovering
    // leaves the list as it is.
    if (action.action == kActionKeys) {
      browsers.CloseListWindow(window);
    } else if (action.action != kActionHoverMouse) {
      browsers.ClickListWindow(window, action.x, action.y);
    }
    return;
  }
  auto browser = browsers.FindByWindow(window);
  if (!browser || !browser->page) return;
  browser::Page& page = *browser->page;
  if (action.action == kActionKeys) {
    // F4 on a frame goes to its address bar, which a tested browser does not have: the keys are
    // refused whole rather than typed into the page.
    if (window == browser->window) {
      for (const auto& s : strokes) {
        if (s.key == "F4") throw EOleSysError(u"The browser has no address bar to type into", E_NOTIMPL);
      }
    }
    for (const auto& s : strokes) page.Key(s.key, s.modifiers);
    return;
  }
  double x = action.x, y = action.y;
  // One negative coordinate replaces both: (-1, 40) in a 1280 by 720 viewport becomes (640, 360).
  if (action.x < 0 || action.y < 0) {  // the centre of the viewport
    const browser::Json size =
        browser::Json::parse(page.EvaluateApart("JSON.stringify([window.innerWidth, window.innerHeight])")
                                 .object.value("value", std::string("[0,0]")));
    x = size.at(0).get<double>() / 2, y = size.at(1).get<double>() / 2;
  }
  if (action.action == kActionHoverMouse) {
    page.MoveMouse(x, y);
    return;
  }
  const auto button = action.action == kActionClickR || action.action == kActionDblClickR ? browser::MouseButton::Right
                      : action.action == kActionClickM || action.action == kActionDblClickM
                          ? browser::MouseButton::Middle
                          : browser::MouseButton::Left;
  const int count =
      action.action == kActionDblClick || action.action == kActionDblClickR || action.action == kActionDblClickM ? 2
                                                                                                                 : 1;
  page.Click(x, y, button, count, EngineModifiers(action.shift));
}

}  // namespace

void PerformInputAction(TBrowsers& browsers, const InputAction& action) {
  try {
    PerformOnPage(browsers, action);
  } catch (const browser::BrowserError& e) {
    throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
  }
}

// Any unknown number also answers 3, which is why Invoke checks the number against the table
// first.
std::uint32_t InputActionArgumentCount(DISPID action) {
  return action == kActionKeys ? 1 : action == kActionHoverMouse ? 2 : 3;
}

// Bits add up, so 0x6000 gives Control and Shift; other bits are ignored.
int EngineModifiers(std::int32_t shift) {
  int modifiers = 0;
  if (shift & 0x8000) modifiers |= browser::kModifierAlt;
  if (shift & 0x4000) modifiers |= browser::kModifierControl;
  if (shift & 0x2000) modifiers |= browser::kModifierShift;
  return modifiers;
}

HRESULT TInputService::GetWindowObject(std::int32_t window, IDispatch** actions) {
  if (!actions) return E_POINTER;
  // Each call makes a new object holding its own ComPtr to the service; Detach hands the object's
  // reference to the caller.
  auto object = MakeObject<TWindowActions>(ComPtr<TInputService>(this), window);
  *actions = static_cast<IDispatch*>(object.Detach());
  return S_OK;
}

HRESULT TInputService::GetActionObject(const GUID& key, std::int32_t window, IDispatch** actions) {
  if (!actions) return E_POINTER;
  {
    // The inner block frees the mutex before the object is made. A request with a null out pointer
    // is not logged.
    std::lock_guard lock(mutex_);
    actionObjectRequests_.emplace_back(key, window);
  }
  return GetWindowObject(window, actions);
}

std::vector<std::pair<GUID, std::int32_t>> TInputService::ActionObjectRequests() const {
  std::lock_guard lock(mutex_);
  return actionObjectRequests_;
}

std::vector<InputAction> TInputService::Actions() const {
  // Answers a copy made under the lock, so later records do not disturb the caller's list.
  std::lock_guard lock(mutex_);
  return actions_;
}

void TInputService::Record(const InputAction& action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(action);
}

}  // namespace pw::host
