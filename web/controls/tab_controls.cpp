/*
 * Answers questions about the tabs of a page element, clicks one of them, and separately closes a
 * browser tab through its button. The tab list reads its items late-bound from the native object
 * on each call, so nothing about the tabs is kept between calls. ClickTabItem resolves the item to
 * an index, prepares the log entry, asks for the rectangle, clicks its centre and writes the
 * entry, in that order. Close works from the node's context object instead and polls until the tab
 * is gone or time runs out. The script-facing methods wrap their work in SafeCall, which turns
 * exceptions into a result code.
 */
#include "web/controls/tab_controls.h"

#include "core/automation/dispatch_helpers.h"
#include "core/host/module_proxy.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "openapps/extensions/node_utils.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/controls/control_values.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/web_helpers.h"
#include "web/page/page_side.h"

namespace pw::web {

std::int32_t TpwWebTabListControl::GetTabCount() { return ToInt(page_side::LineCount(GetNativeObject().Get()), 0); }

std::int32_t TpwWebTabListControl::GetFocusedTab() {
  return ToInt(page_side::LineSelected(GetNativeObject().Get()), -1);
}

WideString TpwWebTabListControl::GetTabCaption(std::int32_t index) {
  return ToText(page_side::LineText(GetNativeObject().Get(), index));
}

// Only the string test looks through a by-reference variant; the conversion below takes the
// original, which VariantChangeType dereferences itself. A string searches the captions from index
// 0, so with "Home" and "Homework" the pattern "Home.*" gives 0.
std::int32_t TpwWebTabListControl::FindTabIndex(const VARIANT& item) {
  const VARIANT& v = VariantDeref(item);
  if (v.vt == VT_BSTR) {
    const WideString pattern(BstrView(v.bstrVal));
    const std::int32_t count = GetTabCount();
    ComPtr<IcvRegExprModule> regex;
    GetRegExprModule(regex);
    for (std::int32_t i = 0; i < count; ++i) {
      WordBool matched = 0;
      const WideString caption = GetTabCaption(i);
      SafeCallCheck(regex->Match(pattern.c_str(), caption.c_str(), &matched));
      if (matched) return i;
    }
    return -1;
  }
  // No range test here: 99 comes back as 99 even with three tabs, an Empty variant becomes 0, and
  // Null cannot be converted and raises. A numeric -1 is indistinguishable from "no match" for the
  // caller.
  OleVariant n;
  OleCheck(VariantChangeType(n.Ptr(), &item, 0, VT_I4));
  return n.Get().lVal;
}

// A text that matched is shown as the real caption, so the pattern "Det.*" is logged as 'Details'
// when that is the tab found. With index -1 there is no caption to read, and the pattern itself is
// quoted.
WideString TpwWebTabListControl::FormatTabForLog(const VARIANT& item, std::int32_t index) {
  const VARIANT& v = VariantDeref(item);
  if (v.vt != VT_BSTR) return ToText(OleVariant(item));
  if (index == -1) return u"'" + WideString(BstrView(v.bstrVal)) + u"'";
  return u"'" + GetTabCaption(index) + u"'";
}

void TpwWebTabListControl::ClickTabItem(const VARIANT& item) {
  auto native = GetNativeObject();
  if (!native) return;
  ReportActionTarget();
  // Centring comes before the rectangle is read, since a rectangle measured first would be stale
  // if the page moved.
  ControlCentreAction();
  const std::int32_t index = FindTabIndex(item);
  if (index == -1) {
    PostLog(u"The tab page %s not found.", {FormatTabForLog(item, -1)}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  // Prepared before the click, so that the caption and the node's full name are those from before
  // the page reacts. It is only held here; WriteLogEntry sends it after the click call has
  // returned without raising.
  PrepareLogEntry(u"The tab page '%s' is activated.", {GetTabCaption(index)}, u"", {}, TpwWebLogKind::Event);
  std::int32_t window = 0;
  TRect rect;
  if (!CallGetLineRect(native.Get(), index, true, window, rect)) {
    PostLog(u"Cannot perform the ClickTab operation.", {}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  // The origin goes in as client point (0, 0) and comes back in screen coordinates. With an origin
  // of (100, 200) and a rectangle centre of (160, 220), the click goes to client point (60, 20).
  std::int32_t originX = 0, originY = 0;
  SafeCallCheck(WindowsManager()->ClientToScreen(window, &originX, &originY));
  const TPoint centrePoint = GetRectCenter(rect);
  const std::int32_t x = centrePoint.X - originX, y = centrePoint.Y - originY;
  auto actions = WindowActions(window);
  ReportActionPoint(window, x, y, 1);
  CallPointAction(actions.Get(), dispids::IpwInputActions::kClick, x, y, 0);
  WriteLogEntry();
}

HRESULT TpwWebTabListControl::ClickTab(const VARIANT& item) {
  return SafeCall([&] { ClickTabItem(item); });
}
HRESULT TpwWebTabListControl::get_TabCount(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetTabCount()); });
}
HRESULT TpwWebTabListControl::get_FocusedTab(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetFocusedTab()); });
}
HRESULT TpwWebTabListControl::get_TabCaption(std::int32_t index, BSTR* value) {
  return SafeCall([&] { SetOut(value, GetTabCaption(index)); });
}

namespace {

constexpr std::uint64_t kTabCloseWaitMs = 1000;
constexpr DWORD kTabCloseStepMs = 20;

bool TabPresent(IDispatch* tab) {
  auto presence = QueryAs<IpwTabPresence>(tab);
  if (!presence) return false;  // a tab that cannot say counts as gone
  VARIANT_BOOL present = VARIANT_FALSE;
  SafeCallCheck(presence->IsPresent(&present));
  return present != VARIANT_FALSE;
}

}  // namespace

// Each missing link from node to tab object ends the call quietly with success; errors are logged
// only once a tab object is in hand. The messages go straight through LogNodeMessage, because this
// class does not derive from TpwWebCustomControl and has no PostLog.
HRESULT TpwWebTabButtonControl::Close() {
  return SafeCall([&] {
    auto node = GetSliceNode();
    if (!node) return;
    IcvBaseManager* manager = manager_.Get();
    auto ex = QueryAs<IpwSysNodeEx>(node.Get());
    if (!ex) return;
    ComPtr<IUnknown> contextObject;
    SafeCallCheck(ex->GetContextObject(contextKey_, contextObject.Put()));
    auto context = QueryAs<IpwTabContext>(contextObject.Get());
    if (!context) return;
    ComPtr<IDispatch> tab;
    SafeCallCheck(context->GetTabObject(tab.Put()));
    if (!tab) return;

    std::int32_t point[3] = {0, 0, 0};  // X, Y, Window
    VARIANT args[4];
    for (auto& a : args) VariantInit(&a);
    // DISPPARAMS holds arguments last to first, so Activate sits in args[3] and X, Y, Window in
    // args[2], args[1], args[0]. The last three point into the point array, which must outlive the
    // Invoke. None of the four owns memory, so none needs clearing.
    args[3].vt = VT_BOOL, args[3].boolVal = VARIANT_TRUE;  // call order: Activate, X, Y, Window
    for (int i = 0; i < 3; ++i) {
      args[2 - i].vt = VT_BYREF | VT_I4;
      args[2 - i].byref = &point[i];
    }
    DISPID id = 0;
    const char16_t* name = u"GetCloseHitPoint";
    OleCheck(tab->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id));
    DISPPARAMS params{args, nullptr, 4, 0};
    VARIANT result;
    VariantInit(&result);
    OleCheck(tab->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    // Attach takes over the raw result, so it is released on every way out. An answer that cannot
    // be read as a Boolean is treated like False.
    OleVariant answer = OleVariant::Attach(result);
    OleVariant given;
    if (Failed(VariantChangeType(given.Ptr(), answer.Ptr(), 0, VT_BOOL)) || given.Get().boolVal == VARIANT_FALSE) {
      LogNodeMessage(manager, node.Get(), u"The tab page cannot be closed.", {},
                     u"The tab page is inactive or has no Close button.", {}, TpwWebLogKind::Error);
      return;
    }
    const std::int32_t x = point[0], y = point[1], window = point[2];
    if (auto sink = QueryAs<IpwActionPointSink>(GetActionPointSink(manager).Get())) {
      SafeCallCheck(sink->ReportPoint(window, x, y, 1));
    }
    CallPointAction(WindowActionsOf(manager, window).Get(),
                    closeWithMiddleClick_ ? dispids::IpwInputActions::kClickM : dispids::IpwInputActions::kClick, x, y,
                    0);

    // The body runs before the condition, so presence is read at least once even if the run has
    // already stopped. The clock is tested after each read, which allows one last step begun just
    // before the deadline to end slightly past 1000 ms. A run stopped while the tab is still there
    // takes the error branch.
    const std::uint64_t deadline = GetTickCount64() + kTabCloseWaitMs;
    bool present = true;
    do {
      SleepMs(kTabCloseStepMs);
      present = TabPresent(tab.Get());
    } while (present && GetTickCount64() < deadline && IsTestRunning(manager));
    if (present) {
      LogNodeMessage(manager, node.Get(), u"The tab page was not closed.", {}, u"", {}, TpwWebLogKind::Error);
    } else {
      LogNodeMessage(manager, node.Get(), u"The tab page was closed.", {}, u"", {}, TpwWebLogKind::Event);
    }
  });
}

}  // namespace pw::web
