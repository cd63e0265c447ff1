/*
 * Reads and operates list boxes and combo boxes on a web page for scripts. A script names an item
 * by index or by text, and the text serves as a regular expression; FindItemIndex turns either
 * into a zero-based index or -1. Texts, counts and selection are asked from the page's native
 * object through page_side. Clicks take the item's screen rectangle, convert it to coordinates of
 * the window that holds it and send an input action there. The script members at the end copy
 * their item arguments out of references, call the inner methods and run inside SafeCall; a
 * missing or disabled item is logged, not raised.
 */
#include "web/controls/select_elements.h"

#include <string>

#include "core/automation/dispatch_helpers.h"
#include "core/host/module_proxy.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/automation/safearray.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/controls/control_values.h"
#include "web/navigation/window_helpers.h"
#include "web/navigation/web_helpers.h"
#include "web/page/page_side.h"

namespace pw::web {

namespace {

WideString Number(std::int64_t n) { return Utf8ToWide(std::to_string(n)); }

bool IsString(const VARIANT& item) { return VariantDeref(item).vt == VT_BSTR; }

// Reads bstrVal without looking at the type, so IsString must have answered true for the item
// first.
WideString StringOf(const VARIANT& item) { return WideString(BstrView(VariantDeref(item).bstrVal)); }

bool PatternMatches(IcvRegExprModule* regex, const WideString& pattern, const WideString& subject) {
  // A failed Match call raises; it does not count as "no match".
  WordBool matched = 0;
  SafeCallCheck(regex->Match(pattern.c_str(), subject.c_str(), &matched));
  return matched != 0;
}

// The indexes of a "LinesSelected" answer; empty for Null or anything that is not an array.
std::vector<OleVariant> ArrayElements(const OleVariant& value) {
  std::vector<OleVariant> out;
  const VARIANT& v = VariantDeref(value.Get());
  if (!(v.vt & VT_ARRAY) || !v.parray) return out;
  // The bounds are read because an array need not start at 0. Both are inclusive, and an empty
  // array has its upper bound one below the lower, so the loop does not run.
  std::int32_t low = 0, high = -1;
  if (Failed(SafeArrayGetLBound(v.parray, 1, &low)) || Failed(SafeArrayGetUBound(v.parray, 1, &high))) return out;
  for (std::int32_t i = low; i <= high; ++i) {
    OleVariant element;
    // Variants are copied and 32-bit integers are wrapped. Elements of another type, as in an
    // array of VT_BSTR, are skipped, so the result can be shorter than the array.
    if ((v.vt & VT_TYPEMASK) == VT_VARIANT) {
      SafeArrayGetElement(v.parray, &i, element.Ptr());
    } else if ((v.vt & VT_TYPEMASK) == VT_I4) {
      std::int32_t n = 0;
      SafeArrayGetElement(v.parray, &i, &n);
      element = OleVariant(n);
    } else {
      continue;
    }
    out.push_back(std::move(element));
  }
  return out;
}

}  // namespace

WideString TpwWebCustomSelectElement::GetListSeparator() {
  // An empty separator turns into ";" on reading, so the result has at least one character;
  // MultiSelectItems relies on that when it takes the first one.
  if (listSeparator_.empty()) listSeparator_ = u";";
  return listSeparator_;
}

std::int32_t TpwWebCustomSelectElement::GetLineCount() {
  return ToInt(page_side::LineCount(GetNativeObject().Get()), 0);
}

std::int32_t TpwWebCustomSelectElement::GetSelectedItem() {
  // -1 stands for "nothing selected", which GetText of the combo box tests for.
  return ToInt(page_side::LineSelected(GetNativeObject().Get()), -1);
}

WideString TpwWebCustomSelectElement::LineText(IDispatch* native, std::int32_t index) {
  return ToText(page_side::LineText(native, index));
}

void TpwWebCustomSelectElement::PostNotFound(const WideString& designation) {
  // Only writes to the log, with the count asked anew from the page; the caller still has to
  // return its own empty result.
  PostLog(IsComboBox() ? u"The combo box item %s not found." : u"The listbox item %s not found.", {designation},
          u"Total number of items: %s.", {Number(GetLineCount())}, TpwWebLogKind::Error);
}

WideString TpwWebCustomSelectElement::GetItem(std::int32_t index) {
  // Valid indexes run from 0 to the count less one: in a list of three items, 3 and -1 are both
  // logged as not found and give an empty text.
  if (index < 0 || index >= GetLineCount()) {
    PostNotFound(Number(index));
    return {};
  }
  return LineText(GetNativeObject().Get(), index);
}

// A text is always a pattern, even when it looks like a number: "2" is compared with the item
// texts and is not taken as index 2. The first matching item wins. Nothing is logged here, so
// callers can probe for an item and post the error themselves.
std::int32_t TpwWebCustomSelectElement::FindItemIndex(const VARIANT& item) {
  const std::int32_t count = GetLineCount();
  if (IsString(item)) {
    const WideString pattern = StringOf(item);
    auto native = GetNativeObject();
    ComPtr<IcvRegExprModule> regex;
    GetRegExprModule(regex);
    for (std::int32_t i = 0; i < count; ++i) {
      if (PatternMatches(regex.Get(), pattern, LineText(native.Get(), i))) return i;
    }
    return -1;
  }
  OleVariant n;
  // Other types are converted, so 2.0 finds index 2. A value with no integer form, such as Null,
  // gives -1, the same answer as an index out of range.
  if (Failed(VariantChangeType(n.Ptr(), &item, 0, VT_I4))) return -1;
  const std::int32_t index = n.Get().lVal;
  return index < 0 || index >= count ? -1 : index;
}

// For a text that was found, the log shows the item and not the pattern: "Ap.*" that hit "Apple"
// is logged as 'Apple'. With index -1 there is no item to show, so the pattern itself is quoted.
// Numbers are logged as given.
WideString TpwWebCustomSelectElement::FormatItemForLog(const VARIANT& item, std::int32_t index) {
  if (!IsString(item)) {
    OleVariant copy(item);
    return ToText(copy);
  }
  if (index == -1) return u"'" + StringOf(item) + u"'";
  return u"'" + LineText(GetNativeObject().Get(), index) + u"'";
}

bool TpwWebCustomSelectElement::GetSelected(const VARIANT& item) {
  // This lookup only establishes that the item exists. A text is then matched against each
  // selected item, not just the first hit: with "Apple" and "Avocado" in the list and only
  // "Avocado" selected, "A.*" is found at index 0, yet the answer is true.
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return false;
  }
  auto native = GetNativeObject();
  const auto selected = ArrayElements(page_side::LinesSelected(native.Get()));
  const VARIANT& wanted = VariantDeref(item);
  ComPtr<IcvRegExprModule> regex;
  for (const auto& element : selected) {
    if (wanted.vt == VT_I4 || wanted.vt == VT_I2) {
      const std::int32_t value = wanted.vt == VT_I4 ? wanted.lVal : wanted.iVal;
      // The fallback -2 cannot equal the wanted index, which the lookup above has shown to be 0 or
      // more.
      if (ToInt(element, -2) == value) return true;
    } else if (wanted.vt == VT_BSTR) {
      // Fetched at the first text comparison and reused for the rest, so a query by number never
      // asks for the module.
      if (!regex) GetRegExprModule(regex);
      if (PatternMatches(regex.Get(), StringOf(item), LineText(native.Get(), ToInt(element, -1)))) return true;
    }
  }
  return false;
}

// Joins the texts with the separator between them only: "A" and "B" give "A;B", and no items give
// an empty string. A separator inside an item's text is not escaped.
WideString TpwWebCustomSelectElement::GetItemList() {
  const std::int32_t count = GetLineCount();
  auto native = GetNativeObject();
  const WideString separator = GetListSeparator();
  WideString list;
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) list += separator;
    list += LineText(native.Get(), i);
  }
  return list;
}

WideString TpwWebCustomSelectElement::GetSelectedItems() {
  auto native = GetNativeObject();
  // The page answers with indexes, so each text is asked for separately; with nothing selected the
  // array is empty and so is the result.
  const auto selected = ArrayElements(page_side::LinesSelected(native.Get()));
  const WideString separator = GetListSeparator();
  WideString list;
  bool first = true;
  for (const auto& element : selected) {
    if (!first) list += separator;
    first = false;
    list += LineText(native.Get(), ToInt(element, -1));
  }
  return list;
}

// These four members show the list as a table with one row per item and a single column "Value",
// which is why the column argument is ignored.
HRESULT TpwWebCustomSelectElement::GetRowCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, GetLineCount()); });
}
HRESULT TpwWebCustomSelectElement::GetColumnCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, 1); });
}
HRESULT TpwWebCustomSelectElement::GetColumnName(std::int32_t, BSTR* name) {
  return SafeCall([&] { SetOut(name, u"Value"); });
}
HRESULT TpwWebCustomSelectElement::GetCellValue(std::int32_t row, std::int32_t, VARIANT* value) {
  // Initialised outside SafeCall, so the caller holds an empty variant even when reading the text
  // raises. On success, Detach passes ownership of the text to the caller.
  if (value) VariantInit(value);
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the value", E_POINTER);
    *value = OleVariant(LineText(GetNativeObject().Get(), row)).Detach();
  });
}

namespace {

namespace inputs = dispids::IpwInputActions;

constexpr char16_t kNoMultipleSelection[] = u"The listbox does not support multiple selection.";

// The action is the input call that is sent, while button only fills the log text. With atPoint
// the caller's x and y count; without it the item's centre is used.
struct ClickRow {
  TpwListClick kind;
  DISPID action;
  const char16_t* button;
  bool doubleClick, atPoint;
};
// Each action occurs in two rows: Click and ClickXY both send inputs::kClick and differ only in
// atPoint. A new TpwListClick value needs a row here, or ClickItemAction does nothing for it.
constexpr ClickRow kClicks[] = {
    {TpwListClick::Click, inputs::kClick, u"left", false, false},
    {TpwListClick::DblClick, inputs::kDblClick, u"left", true, false},
    {TpwListClick::ClickXY, inputs::kClick, u"left", false, true},
    {TpwListClick::DblClickXY, inputs::kDblClick, u"left", true, true},
    {TpwListClick::ClickR, inputs::kClickR, u"right", false, false},
    {TpwListClick::DblClickR, inputs::kDblClickR, u"right", true, false},
    {TpwListClick::ClickRXY, inputs::kClickR, u"right", false, true},
    {TpwListClick::DblClickRXY, inputs::kDblClickR, u"right", true, true},
};

bool IsMinusOne(const VARIANT& item) {
  const VARIANT& v = VariantDeref(item);
  // Texts are ruled out before the conversion, which would turn "-1" into the number; as a text it
  // stays a pattern for item texts.
  if (v.vt == VT_BSTR) return false;
  OleVariant n;
  return Succeeded(VariantChangeType(n.Ptr(), &v, 0, VT_I4)) && n.Get().lVal == -1;
}

}  // namespace

bool TpwWebLstBoxElement::IsMultiSelect() {
  OleVariant value = page_side::IsMultiSelect(GetNativeObject().Get());
  OleVariant b;
  // An answer that cannot be read as a Boolean counts as multiple selection, so operations are
  // refused only on a clear "no".
  return Failed(VariantChangeType(b.Ptr(), value.Ptr(), 0, VT_BOOL)) || b.Get().boolVal != VARIANT_FALSE;
}

// Gives the item's rectangle relative to the client area of the window that holds it, and reports
// that window. False means the item was not found, which is logged here, or that there is no
// native object or no rectangle, which is left to the caller to report.
bool TpwWebLstBoxElement::GetItemRect(const VARIANT& item, TRect& controlRect, bool activate, TRect& windowRect,
                                      std::int32_t& window) {
  auto native = GetNativeObject();
  if (!native) return false;
  // ClickAt passes activate as true; a plain query for the bounds passes false and must not report
  // a target.
  if (activate) ReportActionTarget();
  ControlCentreAction();
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return false;
  }
  TRect rect;
  if (!CallGetLineRect(native.Get(), index, activate, window, rect)) return false;
  // Starting from (0, 0), the call yields the client area's origin on the screen. With an origin
  // of (100, 400), an item at screen (300, 420)-(400, 440) becomes (200, 20)-(300, 40).
  std::int32_t originX = 0, originY = 0;
  SafeCallCheck(WindowsManager()->ClientToScreen(window, &originX, &originY));
  windowRect = {rect.Left - originX, rect.Top - originY, rect.Right - originX, rect.Bottom - originY};
  controlRect = windowRect;  // the control window gives no offset of its own here
  return true;
}

// The checks run in the order found, enabled, rectangle, point; each failure logs its own error
// and returns false before anything is clicked. The log entry is prepared before the click but
// written after it, so a click that raises does not reach the write.
bool TpwWebLstBoxElement::ClickAt(const VARIANT& item, DISPID action, const char16_t* button, bool doubleClick,
                                  bool atPoint, std::int32_t x, std::int32_t y, std::int32_t shift,
                                  bool selectionMode) {
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return false;
  }
  const WideString designation = FormatItemForLog(item, index);
  OleVariant disabled = page_side::LineDisabled(GetNativeObject().Get(), index);
  OleVariant isDisabled;
  // Only a clear "true" blocks the click; an answer that cannot be converted counts as enabled.
  if (Succeeded(VariantChangeType(isDisabled.Ptr(), disabled.Ptr(), 0, VT_BOOL)) &&
      isDisabled.Get().boolVal != VARIANT_FALSE) {
    PostLog(u"The listbox item %s is disabled.", {designation}, u"", {}, TpwWebLogKind::Error);
    return false;
  }
  TRect controlRect, windowRect;
  std::int32_t window = 0;
  if (!GetItemRect(item, controlRect, true, windowRect, window)) {
    PostLog(u"Cannot activate the %s item.", {designation}, u"", {}, TpwWebLogKind::Error);
    return false;
  }
  TPoint logPoint, clickPoint;
  if (!atPoint) {
    logPoint = GetRectCenter(controlRect);
    clickPoint = GetRectCenter(windowRect);
  } else {
    const std::int32_t width = windowRect.Right - windowRect.Left, height = windowRect.Bottom - windowRect.Top;
    // x and y count from the item's upper left corner, and only the pair (-1, -1) means the
    // centre. In an item of 100 x 20 pixels that pair becomes (50, 10), and valid points run from
    // (0, 0) to (99, 19); a single -1 is out of bounds.
    if (x == -1 && y == -1) {
      x = width / 2;
      y = height / 2;
    }
    if (x < 0 || x >= width || y < 0 || y >= height) {
      PostLog(u"There was an attempt to perform an action at point (%s, %s), which is beyond the item's bounds.",
              {Number(x), Number(y)}, u"", {}, TpwWebLogKind::Error);
      return false;
    }
    logPoint = {controlRect.Left + x, controlRect.Top + y};
    clickPoint = {windowRect.Left + x, windowRect.Top + y};
  }
  if (selectionMode) {
    // Must be asked before the click, because the click changes the state. The message assumes a
    // toggle: an item that was selected is logged as unselected.
    const bool wasSelected = GetSelected(item);
    PrepareLogEntry(wasSelected ? u"The listbox item %s was unselected." : u"The listbox item %s was selected.",
                    {designation}, u"", {}, TpwWebLogKind::Event);
  } else {
    PrepareLogEntry(doubleClick ? u"The listbox item %s was double-clicked with the %s mouse button."
                                : u"The listbox item %s was clicked with the %s mouse button.",
                    {designation, button}, u"Click at the point (%s, %s) with %s key pressed.",
                    {Number(logPoint.X), Number(logPoint.Y), FormatShiftKeys(static_cast<std::uint16_t>(shift))},
                    TpwWebLogKind::Event);
  }
  ReportActionPoint(window, clickPoint.X, clickPoint.Y, 1);
  CallPointAction(WindowActions(window).Get(), action, clickPoint.X, clickPoint.Y, shift);
  WriteLogEntry();
  return true;
}

void TpwWebLstBoxElement::ClickItemAction(TpwListClick kind, const VARIANT& item, std::int32_t x, std::int32_t y,
                                          std::int32_t shift) {
  const ClickRow* row = nullptr;
  for (const auto& r : kClicks) {
    if (r.kind == kind) row = &r;
  }
  // An unknown kind or a disabled control ends the call without a click. The result of ClickAt is
  // not needed below, since it logs its own failures.
  if (!row || !CheckEnabled()) return;
  ActivateWindow();
  ClickAt(item, row->action, row->button, row->doubleClick, row->atPoint, x, y, shift, false);
}

// The single left click at the item's centre behind both selection methods. They call CheckEnabled
// themselves, because it is not done here; -1, -1 are placeholders that ClickAt ignores without
// atPoint.
bool TpwWebLstBoxElement::ClickListItem(const VARIANT& item, std::int32_t shift, bool selectionMode) {
  return ClickAt(item, inputs::kClick, u"left", false, false, -1, -1, shift, selectionMode);
}

void TpwWebLstBoxElement::SelectListItem(const VARIANT& item, bool selected) {
  if (!CheckEnabled()) return;
  // The index -1 addresses all items. An empty list passes quietly, while a non-empty one without
  // multiple selection is refused.
  if (IsMinusOne(item)) {
    const std::int32_t count = GetLineCount();
    if (count > 0 && !IsMultiSelect()) {
      PostLog(kNoMultipleSelection, {}, u"", {}, TpwWebLogKind::Error);
      return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const OleVariant index(i);
      // A click with Control toggles one item and keeps the others, so only items in the wrong
      // state are clicked: to select all of three items when item 1 is already selected, items 0
      // and 2 are clicked.
      if (GetSelected(index.Get()) != selected) ClickListItem(index.Get(), kControlKey, true);
    }
    return;
  }
  // The lookup comes first because GetSelected logs a missing item itself; this way the error is
  // left to the click below.
  if (FindItemIndex(item) != -1 && GetSelected(item) == selected) {
    PostLog(u"The listbox item %s is already %s.",
            {FormatItemForLog(item, FindItemIndex(item)), selected ? u"selected" : u"unselected"}, u"", {},
            TpwWebLogKind::Message);
    return;
  }
  // Taking a selection away needs a list with multiple selection; selecting an item works in both
  // kinds.
  if (!IsMultiSelect() && !selected) {
    PostLog(kNoMultipleSelection, {}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  ClickListItem(item, kControlKey, true);
}

void TpwWebLstBoxElement::MultiSelectItems(const VARIANT& items) {
  if (!CheckEnabled()) return;
  ActivateWindow();
  if (!IsMultiSelect()) {
    PostLog(kNoMultipleSelection, {}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  std::vector<OleVariant> list;
  const VARIANT& v = VariantDeref(items);
  if (v.vt & VT_ARRAY) {
    list = ArrayElements(OleVariant(v));
  } else if (v.vt == VT_DISPATCH && v.pdispVal) {
    // A script array arrives as an object: its elements are read as properties named "0", "1" and
    // so on, up to length.
    const std::int32_t length = ToInt(DispGetProperty(v.pdispVal, u"length", OleVariant(0)), 0);
    for (std::int32_t i = 0; i < length; ++i) {
      const WideString name = Number(i);
      list.push_back(DispGetProperty(v.pdispVal, name.c_str(), OleVariant()));
    }
  } else if (v.vt == VT_BSTR) {
    const WideString text(BstrView(v.bstrVal));
    // Only the first character of the separator splits the text, and the first empty piece ends
    // the split: "A;B;;C" gives "A" and "B", and a trailing separator adds nothing.
    const char16_t separator = GetListSeparator()[0];
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(separator, start);
      const WideString piece = text.substr(start, end == WideString::npos ? WideString::npos : end - start);
      if (piece.empty()) break;
      list.emplace_back(piece);
      if (end == WideString::npos) break;
      start = end + 1;
    }
  } else {
    list.emplace_back(v);
  }
  // Each click would write its own entry; muting the log replaces them with the one summary at the
  // end.
  MuteLog();
  WideString names;
  auto native = GetNativeObject();
  // The names are collected before the first click, leaving out items that are missing or
  // disabled.
  for (const auto& element : list) {
    const std::int32_t index = FindItemIndex(element.Get());
    if (index == -1) continue;
    OleVariant disabled = page_side::LineDisabled(native.Get(), index);
    OleVariant b;
    if (Succeeded(VariantChangeType(b.Ptr(), disabled.Ptr(), 0, VT_BOOL)) && b.Get().boolVal != VARIANT_FALSE) continue;
    names += FormatItemForLog(element.Get(), index) + u"\r\n";
  }
  bool allClicked = true;
  try {
    bool first = true;
    for (const auto& element : list) {
      // The first click has no modifier key, so it replaces the old selection; the later ones hold
      // Control and add to it. The first click that fails stops the loop.
      if (!ClickListItem(element.Get(), first ? 0 : kControlKey, true)) {
        allClicked = false;
        break;
      }
      first = false;
    }
  } catch (...) {
    // The summary is written also when a click raised; the exception goes on.
    UnmuteLog();
    PostLog(u"The number of selected items has changed (see details).", {}, u"The list of selected items:\r\n%s.",
            {names}, TpwWebLogKind::Event);
    throw;
  }
  // The log has to be on again before the summary is posted, and the summary appears only if every
  // click went through.
  UnmuteLog();
  if (allClicked) {
    PostLog(u"The number of selected items has changed (see details).", {}, u"The list of selected items:\r\n%s.",
            {names}, TpwWebLogKind::Event);
  }
}

WideString TpwWebComboElement::GetText() {
  auto native = GetNativeObject();
  // A native object that offers this property supplies the text itself, which may be no item of
  // the list. Otherwise the selected item's text is used, or an empty one without a selection.
  if (native && DispHasMember(native.Get(), u"EditableComboBoxText")) {
    return ToText(DispGetProperty(native.Get(), u"EditableComboBoxText", OleVariant(u"")));
  }
  const std::int32_t selected = GetSelectedItem();
  return selected == -1 ? WideString() : LineText(native.Get(), selected);
}

// Selects an item as a user would: open the list, click the line, wait for the list to close. A
// missing or disabled item ends the call before the combo box is touched.
void TpwWebComboElement::ClickComboItem(const VARIANT& item) {
  auto native = GetNativeObject();
  if (!native || !CheckEnabled()) return;
  const std::int32_t index = FindItemIndex(item);
  if (index == -1) {
    PostNotFound(FormatItemForLog(item, -1));
    return;
  }
  const WideString designation = FormatItemForLog(item, index);
  OleVariant disabled = page_side::LineDisabled(native.Get(), index);
  OleVariant isDisabled;
  if (Succeeded(VariantChangeType(isDisabled.Ptr(), disabled.Ptr(), 0, VT_BOOL)) &&
      isDisabled.Get().boolVal != VARIANT_FALSE) {
    PostLog(u"The combo box item %s is disabled.", {designation}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  ActivateWindow();
  ReportActionTarget();
  ControlCentreAction();
  // The line is looked for in the opened list, so this click precedes CallGetLineRect;
  // openWithoutClick_ skips it. A failed click raises.
  if (!openWithoutClick_) OleCheck(Click(-1, -1, 0));
  PrepareLogEntry(u"The combo box item %s was selected.", {designation}, u"", {}, TpwWebLogKind::Event);
  std::int32_t window = 0;
  TRect rect;
  if (!CallGetLineRect(native.Get(), index, true, window, rect)) {
    PostLog(u"Cannot perform the ClickItem operation.", {}, u"", {}, TpwWebLogKind::Error);
    return;
  }
  IcvWindowsManager* windows = WindowsManager();
  const TPoint centre = GetRectCenter(rect);
  std::int32_t originX = 0, originY = 0;
  SafeCallCheck(windows->ClientToScreen(window, &originX, &originY));
  // The click needs coordinates of the list's own window: a centre at screen (350, 430) with the
  // origin at (100, 400) becomes (250, 30).
  const std::int32_t x = centre.X - originX, y = centre.Y - originY;
  std::int32_t reportWindow = window, reportX = x, reportY = y;
  std::int32_t pivotWindow = 0;
  if (auto pivot = QueryAs<IpwSysObjectControlWithPivotWindow>(GetSliceNode().Get())) {
    SafeCallCheck(pivot->GetPivotWindow(&pivotWindow));
  }
  if (pivotWindow != 0) {  // a node without a pivot window answers 0: the list window takes the report
    std::int32_t pivotX = 0, pivotY = 0;
    SafeCallCheck(windows->ClientToScreen(pivotWindow, &pivotX, &pivotY));
    // Only the report moves to the pivot window. With its origin at (50, 100), the same centre is
    // reported as (300, 330), while the click still goes to the list window.
    reportWindow = pivotWindow, reportX = centre.X - pivotX, reportY = centre.Y - pivotY;
  }
  auto actions = WindowActions(window);
  ReportActionPoint(reportWindow, reportX, reportY, 2);
  CallPointAction(actions.Get(), inputs::kClick, x, y, 0);
  // Waits until the list window is gone or hidden, looking every 50 ms for at most 3 seconds.
  // Running out of time is no error: the selection is logged just the same.
  const std::uint64_t deadline = GetTickCount64() + 3000;
  for (;;) {
    VARIANT_BOOL exists = VARIANT_FALSE, visible = VARIANT_FALSE;
    SafeCallCheck(windows->WindowExists(window, &exists));
    // Visibility is asked only of a window that still exists, since a failed query would raise.
    if (exists != VARIANT_FALSE) SafeCallCheck(windows->WindowVisible(window, &visible));
    if (exists == VARIANT_FALSE || visible == VARIANT_FALSE || GetTickCount64() >= deadline) break;
    SleepMs(50);
  }
  WriteLogEntry();
}

// ---- Script interfaces ---------------------------------------------------------------------
// A script passes a variable by reference (VT_BYREF | VT_I4, VT_BYREF | VT_BSTR ...): the members
// work on the value it refers to, so an index or a text is one whichever way it came.

namespace {

// The copy is independent of the script's variable, so the item stays the same throughout the call
// even if the variable changes; a failed copy raises.
OleVariant ValueOf(const VARIANT& item) {
  OleVariant value;
  OleCheck(VariantCopyInd(value.Ptr(), &item));
  return value;
}

}  // namespace

ComPtr<IDispatch> TpwWebLstBoxElement::ItemBounds(const VARIANT& item) {
  TRect controlRect, windowRect;
  std::int32_t window = 0;
  // A null result means that no rectangle could be had; the call itself still succeeds.
  if (!GetItemRect(item, controlRect, false, windowRect, window)) return nullptr;
  auto rect = MakeObject<TpwRect>(controlRect);
  return ComPtr<IDispatch>(rect->Dispatch());
}

// The eight click members differ in the kind they pass. Those without XY hand over -1, -1, which
// their rows in kClicks leave unused.
HRESULT TpwWebLstBoxElement::ClickItemR(const VARIANT& item, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::ClickR, ValueOf(item).Get(), -1, -1, shift); });
}
HRESULT TpwWebLstBoxElement::DblClickItemR(const VARIANT& item, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::DblClickR, ValueOf(item).Get(), -1, -1, shift); });
}
HRESULT TpwWebLstBoxElement::ClickItemRXY(const VARIANT& item, std::int32_t x, std::int32_t y, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::ClickRXY, ValueOf(item).Get(), x, y, shift); });
}
HRESULT TpwWebLstBoxElement::DblClickItemRXY(const VARIANT& item, std::int32_t x, std::int32_t y, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::DblClickRXY, ValueOf(item).Get(), x, y, shift); });
}
HRESULT TpwWebLstBoxElement::ClickItem(const VARIANT& item, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::Click, ValueOf(item).Get(), -1, -1, shift); });
}
HRESULT TpwWebLstBoxElement::DblClickItem(const VARIANT& item, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::DblClick, ValueOf(item).Get(), -1, -1, shift); });
}
HRESULT TpwWebLstBoxElement::ClickItemXY(const VARIANT& item, std::int32_t x, std::int32_t y, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::ClickXY, ValueOf(item).Get(), x, y, shift); });
}
HRESULT TpwWebLstBoxElement::DblClickItemXY(const VARIANT& item, std::int32_t x, std::int32_t y, std::int32_t shift) {
  return SafeCall([&] { ClickItemAction(TpwListClick::DblClickXY, ValueOf(item).Get(), x, y, shift); });
}
HRESULT TpwWebLstBoxElement::SelectItem(const VARIANT& item, VARIANT_BOOL selected) {
  // Any value other than VARIANT_FALSE counts as true, so a caller that passes 1 instead of -1 is
  // understood too.
  return SafeCall([&] { SelectListItem(ValueOf(item).Get(), selected != VARIANT_FALSE); });
}
HRESULT TpwWebLstBoxElement::MultiSelect(const VARIANT& items) {
  return SafeCall([&] { MultiSelectItems(ValueOf(items).Get()); });
}
HRESULT TpwWebLstBoxElement::get_wItemCount(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetLineCount()); });
}
HRESULT TpwWebLstBoxElement::get_wItem(std::int32_t index, BSTR* value) {
  return SafeCall([&] { SetOut(value, GetItem(index)); });
}
// Reading this can write to the log: an item that does not exist is posted as an error, and the
// answer is False.
HRESULT TpwWebLstBoxElement::get_wSelected(const VARIANT& item, VARIANT_BOOL* value) {
  return SafeCall(
      [&] { SetOutValue<VARIANT_BOOL>(value, GetSelected(ValueOf(item).Get()) ? VARIANT_TRUE : VARIANT_FALSE); });
}
HRESULT TpwWebLstBoxElement::get_wSelectedItem(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetSelectedItem()); });
}
HRESULT TpwWebLstBoxElement::get_wListSeparator(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetListSeparator()); });
}
HRESULT TpwWebLstBoxElement::put_wListSeparator(BSTR value) {
  return SafeCall([&] { SetListSeparator(BstrView(value)); });
}
HRESULT TpwWebLstBoxElement::get_wItemList(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetItemList()); });
}
HRESULT TpwWebLstBoxElement::get_wSelectedItems(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetSelectedItems()); });
}
HRESULT TpwWebLstBoxElement::get_wItemBounds(const VARIANT& item, IDispatch** value) {
  if (value) *value = nullptr;
  return SafeCall([&] {
    if (!value) throw EOleSysError(u"No place for the rectangle", E_POINTER);
    *value = ItemBounds(ValueOf(item).Get()).Detach();
  });
}

HRESULT TpwWebComboElement::get_wText(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetText()); });
}
// Success only means that nothing raised; an item that was missing or disabled shows up in the log
// and not in the result code.
HRESULT TpwWebComboElement::ClickItem(const VARIANT& item) {
  return SafeCall([&] { ClickComboItem(ValueOf(item).Get()); });
}
HRESULT TpwWebComboElement::get_wItemCount(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetLineCount()); });
}
HRESULT TpwWebComboElement::get_wItem(std::int32_t index, BSTR* value) {
  return SafeCall([&] { SetOut(value, GetItem(index)); });
}
HRESULT TpwWebComboElement::get_wSelectedItem(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, GetSelectedItem()); });
}
HRESULT TpwWebComboElement::get_wListSeparator(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetListSeparator()); });
}
HRESULT TpwWebComboElement::put_wListSeparator(BSTR value) {
  return SafeCall([&] { SetListSeparator(BstrView(value)); });
}
HRESULT TpwWebComboElement::get_wItemList(BSTR* value) {
  return SafeCall([&] { SetOut(value, GetItemList()); });
}

}  // namespace pw::web
