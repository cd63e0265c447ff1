// The list members of a page object's element that shows items: a <select> (its options) and an
// ARIA tab list (role "tablist": its elements of role "tab"), answered for every element; an
// element that shows no items fails them with "The object has no items". "Enabled" answers for
// any element (not disabled, not inside a disabled fieldset). (dispids::IpwPageObject)
//   LineCount -> I4; LineText(index) -> BSTR; LineSelected -> I4 (-1 none); LinesSelected -> array
//   of I4; LineDisabled(index) -> BOOL; IsMultiSelect -> BOOL; Enabled -> BOOL.
// Item texts are read in one call for all items and kept with the list's change count (an
// observer of the host's own, which the page cannot reach, counts changes of the list's tree and
// its change events; an item's text depends on the tree alone); every other list read answers
// the current count too, so a text is answered from what was kept only while no change was seen
// since it was read, and only as fresh_reads.h allows after the last list read that saw the same
// count (less than kFreshReadMs ago, no other engine call since).
// GetLineRect(Index, Activate, out Window, out Left, out Top, out Right, out Bottom) -> BOOL: the
// item's rectangle in the client area of its page's window (viewport pixels) and that window;
// with Activate the item is scrolled into view first. False for an index out of range or an item
// that is not shown. The items of a one-line (drop-down) select are shown by its list window
// (TBrowsers::DropDown): with Activate the window opens, and the rectangle is the item's row in
// it; without, a closed list gives False.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/apart_node.h"
#include "browser/page_side/dom_names.h"
#include "browser/page_side/fresh_reads.h"
#include "platform/automation/dispatch.h"

namespace pw::browser::page_side {

class ListWindow {
 public:
  ListWindow(ApartNode& node, DomNames& names) : node_(node), names_(names) {}

  // The list member `id` (any of the above but GetLineRect) with the call's arguments as
  // ToPageArguments gives them.
  OleVariant Member(DISPID id, const Json& args);
  // LineText: from the texts kept while the list has not changed, else all texts in one read.
  OleVariant LineText(std::int64_t index);
  // GetLineRect: the out values are the by-reference arguments 3 to 7 (in call order).
  OleVariant LineRect(DISPPARAMS* params, const Json& args);
  // A whole-number VARIANT as the index a list member takes (what the members read of it);
  // nullopt for any other type, which goes the way of every argument.
  static std::optional<std::int64_t> WholeIndex(const VARIANT& arg);
  // The DISPID of a list member's name (names matched exactly); DISPID_UNKNOWN for any other.
  static DISPID MemberId(std::u16string_view name);

 private:
  struct KeptTexts {
    WideString text;                         // the helper's answer, decoded
    std::vector<std::u16string_view> texts;  // each item's text in it
  };
  // One list read: the answer's result, and the change count it saw.
  Json ListCall(const char* op, std::optional<std::int64_t> index);

  ApartNode& node_;
  DomNames& names_;
  std::mutex mutex_;
  std::shared_ptr<const KeptTexts> texts_;  // the item texts last read, valid for version_
  std::int64_t version_ = 0;
  ReadStamps stamps_;
  ReadStamps::Stamp confirmed_;
};

}  // namespace pw::browser::page_side
