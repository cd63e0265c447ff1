/*
 * Carries out item actions on Firefox list boxes, combo boxes, XUL menus and XUL trees by
 * combining the browser's own knowledge of its items with the host's mouse. An action asks the
 * native object, through CallNative and a DISPID, where an item lies; the answer comes back
 * through by-reference arguments as screen coordinates. The code then finds the window to act on,
 * subtracts that window's origin and passes the point to MouseAction. Expected refusals, such as a
 * missing or disabled item, are posted to the log as errors, while the successful clicks are
 * prepared in the log before the mouse acts and written after it.
 */
#include "web/firefox/firefox_slices.h"

#include <string>

#include "core/automation/dispatch_helpers.h"
#include "core/host/module_proxy.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/controls/control_values.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/web_helpers.h"
#include "web/page/page_side.h"

namespace pw::web {

namespace {

// The members of the input service's actions object (the host's mouse).
namespace actions = dispids::IpwInputActions;

// The mouse buttons by code, as the log names them.
constexpr const char16_t* kButtonNames[] = {u"left", u"middle", u"right"};

WideString Number(std::int64_t n) { return IntToWide(n); }

bool IsTrue(const VARIANT& value) {
  OleVariant b;
  return Succeeded(VariantChangeType(b.Ptr(), &value, 0, VT_BOOL)) && b.Get().boolVal != VARIANT_FALSE;
}

// A text between single quotes, anything else as its number (or its text).
WideString Designation(const VARIANT& item) {
  // A by-reference string has the type VT_BYREF combined with VT_BSTR and would fail the test
  // below, so the reference is followed first.
  const VARIANT& v = VariantDeref(item);
  if (v.vt == VT_BSTR) return u"'" + WideString(BstrView(v.bstrVal)) + u"'";
  return ToText(OleVariant(v));
}

// Makes an independent copy with one level of by-reference resolved, so the native object gets a
// plain value even when the caller passed a reference to a variable. The returned OleVariant owns
// the copy.
OleVariant ValueOf(const VARIANT& item) {
  OleVariant value;
  OleCheck(VariantCopyInd(value.Ptr(), &item));
  return value;
}

// A method of the native object by DISPID; args in call order. False when the call fails with a
// COM error (the item counts as missing) or answers anything but True.
bool CallNative(IDispatch* native, DISPID id, VARIANT* argsInCallOrder, std::uint32_t count) {
  // IDispatch::Invoke expects arguments last to first: (index, left, top) is sent as (top, left,
  // index). The copies are bitwise, so strings and references still belong to the caller, and
  // nothing here may clear them.
  std::vector<VARIANT> reversed(argsInCallOrder, argsInCallOrder + count);
  for (std::uint32_t i = 0; i < count; ++i) reversed[i] = argsInCallOrder[count - 1 - i];
  DISPPARAMS params{reversed.data(), nullptr, count, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = native->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  // Attached before the result code is looked at, so whatever the call stored in the result is
  // released on failure too.
  OleVariant answer = OleVariant::Attach(result);
  return Succeeded(hr) && IsTrue(answer.Get());
}

// The variant holds just the address and owns nothing. The integer must outlive the call that
// writes to it, and the variant needs no clearing.
VARIANT IntRef(std::int32_t* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.byref = value;
  return v;
}

// Must point to a VARIANT_BOOL, which is 16 bits wide; a C++ bool would be the wrong size for
// VT_BOOL.
VARIANT BoolRef(VARIANT_BOOL* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.byref = value;
  return v;
}

// 0x0A500001: the item's screen rectangle (Left, Top, Left + Width, Top + Height).
bool ItemBoundsOf(IDispatch* native, std::int32_t index, TRect& rect) {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  // The native method gives a width and a height, not a right and bottom edge: left 40 with width
  // 100 becomes a right edge of 140. None of the five variants owns memory, so they are not
  // cleared.
  VARIANT args[5] = {OleVariant(index).Detach(), IntRef(&left), IntRef(&top), IntRef(&width), IntRef(&height)};
  if (!CallNative(native, kFFItemBoundsDispId, args, 5)) return false;
  rect = {left, top, left + width, top + height};
  return true;
}

// The window's top-left corner. Subtracting it from a screen point gives the window coordinates
// MouseAction takes: screen x 340 in a window starting at 300 is 40.
TPoint WindowOrigin(IcvWindowsManager* windows, std::int32_t window) {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  SafeCallCheck(windows->GetWindowRect(window, &left, &top, &right, &bottom));
  return {left, top};
}

bool Exists(IcvWindowsManager* windows, std::int32_t window) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  SafeCallCheck(windows->WindowExists(window, &exists));
  return exists != VARIANT_FALSE;
}

bool Visible(IcvWindowsManager* windows, std::int32_t window) {
  VARIANT_BOOL visible = VARIANT_FALSE;
  SafeCallCheck(windows->WindowVisible(window, &visible));
  return visible != VARIANT_FALSE;
}

// The host's mouse on a window: moves to the point (window coordinates), then the click.
void MouseAction(IcvBaseManager* manager, std::int32_t window, DISPID click, std::int32_t x, std::int32_t y,
                 std::int32_t shift) {
  auto mouse = WindowActionsOf(manager, window);
  const OleVariant point[] = {OleVariant(x), OleVariant(y)};
  DispCallMethodByID(mouse.Get(), actions::kHoverMouse, point, OleVariant());
  CallPointAction(mouse.Get(), click, x, y, shift);
}

}  // namespace

// ---- Windows --------------------------------------------------------------------------------

std::int32_t FFControlWindow(TpwWebCustomControl& control) {
  // Climbs from the control's own node towards the root and returns the handle of the first node
  // that is a window. Returns 0 when the control has no node.
  auto node = control.GetSliceNode();
  if (!node) return 0;
  for (ComPtr<IUnknown> n(node.Get()); n; n = ComPtr<IUnknown>(ParentOf(n.Get()).Get())) {
    if (auto window = QueryAs<IpwSysObjectWindow>(n.Get())) {
      std::int32_t handle = 0;
      SafeCallCheck(window->GetHandle(&handle));
      return handle;
    }
  }
  // Reached when no node on the way up is a window. The control's own node may still name a pivot
  // window; if it does not, the result is 0.
  std::int32_t pivot = 0;
  if (auto withPivot = QueryAs<IpwSysObjectControlWithPivotWindow>(node.Get())) {
    SafeCallCheck(withPivot->GetPivotWindow(&pivot));
  }
  return pivot;
}

// Searches the windows of the control's process for an open drop-down lying under the screen point
// (x, y), or for one of whatever position when both are -1. The first match in list order wins,
// and 0 means none was found. A failing window query raises and does not skip the window.
std::int32_t FindFFDropDownWindow(TpwWebCustomControl& control, std::int32_t x, std::int32_t y) {
  const std::int32_t own = FFControlWindow(control);
  if (own == 0) return 0;
  IcvWindowsManager* windows = control.WindowsManager();
  std::int32_t processId = 0;
  SafeCallCheck(windows->GetWindowProcessId(own, &processId));
  ComPtr<IpwWindowList> list;
  SafeCallCheck(windows->GetWindowsOfProcess(processId, list.Put()));
  if (!list) return 0;
  std::int32_t count = 0;
  SafeCallCheck(list->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t window = 0;
    SafeCallCheck(list->GetWindow(i, &window));
    BString className, text;
    SafeCallCheck(windows->GetWindowClassName(window, className.Put()));
    if (className.View() != WideStringView(kMozillaWindowClass)) continue;
    SafeCallCheck(windows->GetWindowText(window, text.Put()));
    // A drop-down is recognised by having no title while being visible; a titled window of the
    // same class is passed over.
    if (!text.View().empty() || !Visible(windows, window)) continue;
    std::int32_t child = 0;
    SafeCallCheck(windows->GetFirstChildWindow(window, &child));
    // A visible first child stands in for the outer window, both in the point test and as the
    // returned handle.
    if (child != 0 && Exists(windows, child) && Visible(windows, child)) window = child;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    SafeCallCheck(windows->GetWindowRect(window, &left, &top, &right, &bottom));
    const bool centre = x == -1 && y == -1;
    // IsPointOnWindow is given window coordinates. For a window from 100 to 300 across, the centre
    // case tests x 100, while a screen x of 150 tests 50.
    const std::int32_t testX = centre ? (right - left) / 2 : x - left;
    const std::int32_t testY = centre ? (bottom - top) / 2 : y - top;
    VARIANT_BOOL on = VARIANT_FALSE;
    SafeCallCheck(windows->IsPointOnWindow(window, testX, testY, &on));
    if (on != VARIANT_FALSE) return window;
  }
  return 0;
}

// ---- List box -------------------------------------------------------------------------------

bool TpwFFListBoxElement::GetItemRect(const VARIANT& item, TRect& controlRect, bool /*activate*/, TRect& windowRect,
                                      std::int32_t& window) {
  auto native = GetNativeObject();
  if (!native) return false;
  // Activation comes before the item is looked up and measured, so the rectangle describes the
  // list as it stands after the window came forward.
  ActivateWindow();
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return false;
  }
  TRect screen;
  // The output parameters are written after this point, so the caller's values are untouched when
  // the item is missing or has no bounds.
  if (!ItemBoundsOf(native.Get(), index, screen)) return false;
  window = FFControlWindow(*this);
  IcvWindowsManager* windows = WindowsManager();
  const TPoint origin = WindowOrigin(windows, window);
  windowRect = {screen.Left - origin.X, screen.Top - origin.Y, screen.Right - origin.X, screen.Bottom - origin.Y};
  controlRect = windowRect;
  // The control's own coordinates start at its client area: shifted by where that lies in the
  // window, when the window reports one.
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  // With the window at (100, 50), its client area at (108, 80) and an item at screen (120, 100),
  // windowRect starts at (20, 50) and controlRect at (12, 20). If the client area cannot be read,
  // the two rectangles stay equal.
  if (Succeeded(windows->GetClientRect(window, &left, &top, &right, &bottom))) {
    const std::int32_t dx = left - origin.X, dy = top - origin.Y;
    controlRect = {controlRect.Left - dx, controlRect.Top - dy, controlRect.Right - dx, controlRect.Bottom - dy};
  }
  return true;
}

// ---- Combo box ------------------------------------------------------------------------------

void TpwFFComboElement::ClickComboItem(const VARIANT& item) {
  // Selects an item as a user would: check the item, open the drop-down, find where the item lies
  // on screen, then click it there. A control without an existing window, or one that fails
  // CheckEnabled, ends the call without a selection.
  const std::int32_t own = FFControlWindow(*this);
  if (own == 0 || !Exists(WindowsManager(), own)) return;
  if (!CheckEnabled()) return;
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return;
  }
  const WideString designation = FormatItemForLog(item, index);
  auto native = GetNativeObject();
  if (!native) throw EOleSysError(u"The combo box has no native object.", E_POINTER);
  // Tested before the first click, so a disabled item does not leave the drop-down open.
  if (IsTrue(page_side::LineDisabled(native.Get(), index).Get())) {
    PostLog(u"The combo box item %s is disabled.", {designation}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  ActivateWindow();
  // The node's own click opens the drop-down; its wait time-out is 0 meanwhile and comes back
  // whatever the clicks do.
  auto node = GetSliceNode();
  // The guard object needs a node with a wait time-out to change, hence the query first. Its scope
  // ends with the opening clicks, so the item click below runs with the normal time-out.
  if (QueryAs<IpwWaitTimeoutValue>(node.Get())) {
    TpwZeroWaitTimeout zero(node.Get());
    OleCheck(Click(-1, -1, 0));
    // If no drop-down window is visible after the first click, the control is clicked once more.
    // Nodes without a wait time-out get a single click and no such check.
    if (FindFFDropDownWindow(*this, -1, -1) == 0) OleCheck(Click(-1, -1, 0));
  } else {
    OleCheck(Click(-1, -1, 0));
  }
  PrepareLogEntry(u"The combo box item %s was selected.", {designation}, u"", {}, TpwWebLogKind::Event);
  TRect rect;
  // The bounds are asked for after the opening click because the point is used to find the
  // drop-down window and to click in it.
  if (!ItemBoundsOf(native.Get(), index, rect)) {
    PostLog(u"Cannot perform the ClickItem operation.", {}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  // The middle of the item in screen coordinates: edges 100 and 181 give 100 + 81 / 2 = 140.
  const std::int32_t x = rect.Left + (rect.Right - rect.Left) / 2, y = rect.Top + (rect.Bottom - rect.Top) / 2;
  std::int32_t window = FindFFDropDownWindow(*this, x, y);
  // With no drop-down under the point, the click goes to the control's own window. The origin is
  // taken after this choice because the coordinates must be relative to the window that is
  // clicked.
  if (window == 0) window = own;
  const TPoint origin = WindowOrigin(WindowsManager(), window);
  MouseAction(Manager(), window, actions::kClick, x - origin.X, y - origin.Y, 0);
  WriteLogEntry();
}

ComPtr<IDispatch> CreateFFListBoxElement(IcvBaseManager* manager, IpwObjectContext2* context) {
  return ComPtr<IDispatch>(MakeObject<TpwFFListBoxElement>(manager, context)->Dispatch());
}

ComPtr<IDispatch> CreateFFComboElement(IcvBaseManager* manager, IpwObjectContext2* context) {
  return ComPtr<IDispatch>(MakeObject<TpwFFComboElement>(manager, context)->Dispatch());
}

// ---- XUL menu -------------------------------------------------------------------------------

void TpwFFXULMenuElement::ClickMenuItem(const WideString& itemPath, std::int32_t x, std::int32_t y) {
  // Resolves a menu path to a window and a point through the native object, then clicks there.
  // Click passes an empty path and its own offset; ClickItem passes a path and no offset.
  if (!CheckEnabled()) return;
  ActivateWindow();
  auto native = GetNativeObject();
  if (!native) throw EOleSysError(u"The menu has no native object.", E_POINTER);
  // The -1 is kept when the native object writes no window, and the not-found branch below depends
  // on telling that apart from a real handle.
  std::int32_t window = -1, itemX = 0, itemY = 0;
  VARIANT_BOOL disabled = VARIANT_FALSE;
  VARIANT args[5] = {OleVariant(itemPath).Detach(), IntRef(&window), IntRef(&itemX), IntRef(&itemY),
                     BoolRef(&disabled)};
  const bool found = CallNative(native.Get(), kFFMenuItemDispId, args, 5);
  // Detach made this array element the owner of the path string, and CallNative does not free
  // arguments. The other four hold addresses of locals.
  VariantClear(&args[0]);
  // Messages name the last step of the path: "File|Open" is logged as "Open", and a path without a
  // bar is logged whole.
  const std::size_t bar = itemPath.rfind(u'|');
  const WideString name = bar == WideString::npos ? itemPath : itemPath.substr(bar + 1);
  IcvWindowsManager* windows = WindowsManager();
  if (!found) {
    // If a window was reported but is hidden, the popup has not been opened, so the message says
    // that. With no window or a visible one, the item itself is what is missing.
    if (window == -1 || Visible(windows, window)) {
      PostLog(u"The control item %s not found.", {u"'" + name + u"'"}, u"", {}, TpwWebLogKind::Error);
    } else {
      PostLog(u"Cannot obtain the popup menu.", {}, u"Possible reason: There was no click that invokes the popup menu.",
              {}, TpwWebLogKind::Error);
    }
    return;
  }
  if (disabled != VARIANT_FALSE) {
    PostLog(u"The menu item '%s' is disabled.", {name}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  const TPoint origin = WindowOrigin(windows, window);
  // The offset is added to the point the native object reported, with negative values counted as
  // 0. For x = -1, itemX = 340 and a window starting at 300, the click lands at 40.
  const std::int32_t clickX = (x < 0 ? 0 : x) + itemX - origin.X, clickY = (y < 0 ? 0 : y) + itemY - origin.Y;
  PrepareLogEntry(u"The menu item '%s' was clicked with the left mouse button.", {name}, u"", {}, TpwWebLogKind::Event);
  SleepMs(100);  // the menu settles before the click
  MouseAction(Manager(), window, actions::kClick, clickX, clickY, 0);
  WriteLogEntry();
}

// The shift state is ignored. SafeCall is the boundary where exceptions thrown by ClickMenuItem
// turn into the returned HRESULT.
HRESULT TpwFFXULMenuElement::Click(std::int32_t x, std::int32_t y, std::int32_t) {
  return SafeCall([&] { ClickMenuItem(WideString(), x, y); });
}

HRESULT TpwFFXULMenuElement::ClickItem(BSTR item) {
  return SafeCall([&] { ClickMenuItem(WideString(BstrView(item)), 0, 0); });
}

ComPtr<IDispatch> CreateFFXULMenuElement(IcvBaseManager* manager, IpwObjectContext2* context) {
  return ComPtr<IDispatch>(MakeObject<TpwFFXULMenuElement>(manager, context)->Dispatch());
}

// ---- XUL tree -------------------------------------------------------------------------------

void TpwFFXULTreeElement::TreeAction(const VARIANT& item, const VARIANT& column, std::int32_t shift,
                                     std::int32_t button, TpwFFTreeAction action) {
  // Checked first because the button is later used as an index into the name table and the click
  // table, which both have three entries per kind of click.
  if (button < 0 || button > 2) throw EOleSysError(u"Unknown mouse button " + Number(button), E_INVALIDARG);
  if (!CheckEnabled()) return;
  ActivateWindow();
  auto native = GetNativeObject();
  if (!native) throw EOleSysError(u"The tree has no native object.", E_POINTER);
  // The native object overwrites x and y when a mouse click is needed. Left at -1, they mean that
  // it has already done the action itself.
  std::int32_t x = -1, y = -1, window = -1;
  VARIANT_BOOL canExpand = VARIANT_FALSE, expanded = VARIANT_FALSE, columnVisible = VARIANT_FALSE;
  OleVariant data;
  VARIANT dataRef;
  VariantInit(&dataRef);
  dataRef.vt = VT_BYREF | VT_VARIANT;
  dataRef.pvarVal = data.Ptr();
  // These two own the copies that the first two array elements borrow, so they must live through
  // the call, and the array elements must not be cleared.
  OleVariant itemArg = ValueOf(item), columnArg = ValueOf(column);
  VARIANT args[10] = {itemArg.Get(),
                      columnArg.Get(),
                      OleVariant(static_cast<std::int32_t>(action)).Detach(),
                      IntRef(&x),
                      IntRef(&y),
                      IntRef(&window),
                      dataRef,
                      BoolRef(&canExpand),
                      BoolRef(&expanded),
                      BoolRef(&columnVisible)};
  const bool found = CallNative(native.Get(), kFFTreeItemDispId, args, 10);
  const WideString designation = Designation(itemArg.Get());
  if (!found) {
    PostLog(u"The control item %s not found.", {designation}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  const bool expanding = action == TpwFFTreeAction::Expand, collapsing = action == TpwFFTreeAction::Collapse;
  // The state flags were filled by the call above. The ability to expand is tested before the
  // current state, so an item without that ability gets this message and not "already collapsed".
  if ((expanding || collapsing) && canExpand == VARIANT_FALSE) {
    PostLog(u"The tree item %s cannot be expanded or collapsed.", {designation}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  if (expanding && expanded != VARIANT_FALSE) {
    PostLog(u"The tree item %s is already %s.", {designation, u"expanded"}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  if (collapsing && expanded == VARIANT_FALSE) {
    PostLog(u"The tree item %s is already %s.", {designation, u"collapsed"}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  // This holds for expanding and collapsing too, where the column argument is the text "Expand" or
  // "Collapse".
  if (columnVisible == VARIANT_FALSE) {
    PostLog(u"The column %s is not visible on screen.", {Designation(columnArg.Get())}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  const WideString buttonName = kButtonNames[button];
  // The wording is shared by both success messages below, whether the browser or the mouse did the
  // work. The button is named for clicks and double-clicks but not for expanding or collapsing.
  const WideString done = expanding    ? WideString(u"expanded")
                          : collapsing ? WideString(u"collapsed")
                          : action == TpwFFTreeAction::DblClick
                              ? u"double-clicked with the " + buttonName + u" mouse button"
                              : u"clicked with the " + buttonName + u" mouse button";
  if (x == -1 || y == -1) {  // done inside the browser
    PostLog(u"The tree item %s was %s.", {designation, done}, u"", {}, TpwWebLogKind::Event);
    return;
  }
  const TPoint origin = WindowOrigin(WindowsManager(), window);
  const std::int32_t clickX = x - origin.X, clickY = y - origin.Y;
  // The shift state is narrowed to 16 bits for the log text; the mouse call receives the full
  // value.
  PrepareLogEntry(u"The tree item %s was %s.", {designation, done}, u"Click at the point (%s, %s) with %s key pressed.",
                  {Number(clickX), Number(clickY), FormatShiftKeys(static_cast<std::uint16_t>(shift))},
                  TpwWebLogKind::Event);
  const bool twice = action == TpwFFTreeAction::DblClick;
  // The first index separates single from double clicks, the second is the button code:
  // DblClickItemM takes entry [1][1], kDblClickM. Expanding and collapsing pass button 0 and are
  // not double clicks, so they end in a single left click on the reported point.
  const DISPID clicks[2][3] = {{actions::kClick, actions::kClickM, actions::kClickR},
                               {actions::kDblClick, actions::kDblClickM, actions::kDblClickR}};
  MouseAction(Manager(), window, clicks[twice ? 1 : 0][button], clickX, clickY, shift);
  WriteLogEntry();
}

HRESULT TpwFFXULTreeElement::ClickItem(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 0, TpwFFTreeAction::Click); });
}
// Button codes follow the order of kButtonNames, so the right button is 2 and the middle button 1.
HRESULT TpwFFXULTreeElement::ClickItemR(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 2, TpwFFTreeAction::Click); });
}
HRESULT TpwFFXULTreeElement::ClickItemM(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 1, TpwFFTreeAction::Click); });
}
HRESULT TpwFFXULTreeElement::DblClickItem(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 0, TpwFFTreeAction::DblClick); });
}
HRESULT TpwFFXULTreeElement::DblClickItemR(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 2, TpwFFTreeAction::DblClick); });
}
HRESULT TpwFFXULTreeElement::DblClickItemM(const VARIANT& item, const VARIANT& column, std::int32_t shift) {
  return SafeCall([&] { TreeAction(item, column, shift, 1, TpwFFTreeAction::DblClick); });
}
HRESULT TpwFFXULTreeElement::ExpandItem(const VARIANT& item) {
  // The action's name travels in the column argument, as there is no column to choose; the native
  // object also receives the action code. Button 0 and shift 0 apply if it answers with a point to
  // click.
  return SafeCall([&] { TreeAction(item, OleVariant(u"Expand").Get(), 0, 0, TpwFFTreeAction::Expand); });
}
HRESULT TpwFFXULTreeElement::CollapseItem(const VARIANT& item) {
  return SafeCall([&] { TreeAction(item, OleVariant(u"Collapse").Get(), 0, 0, TpwFFTreeAction::Collapse); });
}

ComPtr<IDispatch> CreateFFXULTreeElement(IcvBaseManager* manager, IpwObjectContext2* context) {
  return ComPtr<IDispatch>(MakeObject<TpwFFXULTreeElement>(manager, context)->Dispatch());
}

}  // namespace pw::web
