// The engine's remote objects as IDispatch objects of the host: documents, elements,
// collections and any other object of a page.
//
// Names get DISPIDs from one table per browser (DomNames): a name is checked once per class of
// object (exactly, then ignoring case), and what it resolved to is cached. Invoke is one call
// of a fixed helper in the page (get, put or call of the member); the result becomes a VARIANT:
// undefined Empty, null Null, strings, numbers (a whole number in 32 bits VT_I4, else VT_R8) and
// Booleans as themselves, every object a new dispatch object. A name that an element, a document
// or a window lacks is looked for on the same node or window in the page's own world, and an
// object of that world has the page's members alone (page_world.h). A member whose value is a function,
// read as a property without arguments, answers DISP_E_MEMBERNOTFOUND: it is a method (a script
// bridge then calls it; read as a method it runs). Collections answer `length` and
// `item` (also as the default member with an index). The page-side members that the web code
// calls (resources/pwPageSide.idl, IpwPageObject; their DISPIDs and names in the generated
// interfaces/pwPageSide_ids.h) are answered here: XPath evaluation and CSS queries (arrays of
// results become arrays of variants, read in a constant number of round trips: with the host's
// helper for found elements, one round trip and no engine handle per element, each element an
// object known by its identifier that knows its test object), the element identifier and test
// object, the list members and GetLineRect.
//
// A member of an object whose value is a live collection (HTMLCollection, NodeList and the like:
// the same object at each read) is kept by the object, read as a property, so a loop that reads
// doc.links at each turn makes no call for it. A collection's item read by index is an element
// known by its identifier: one call brings the identifiers of the items from that index on (a
// window of 64, eight times as large while a loop goes on where the last one ended, at most
// 8192), and an item's member read brings the same member of the window's items while they are
// plain values (texts, numbers, Booleans, null, undefined); with them the collection's length. Each member's last
// window is kept, the items and the length with the fetch that brought them, and each answers only as fresh_reads.h
// allows (read less than kFreshReadMs ago, no other engine call since); else the read fetches a window from its index
// on. An index past the end answers Empty.
//
// A script exception answers DISP_E_EXCEPTION with the script's text; an object of a document
// the page has left answers DISP_E_EXCEPTION with "The object no longer exists", without a call.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/dom_names.h"
#include "browser/page_side/fresh_reads.h"
#include "browser/page_functions.h"
#include "browser/page_side/page_world.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// The page side's units that the host's helpers are given too (browser::Given, page_functions.h;
// each needs member_calls.txt's statement calls::kCallsJs in the function it is given to).
// changeCount() (change_counter.js): the document's change count, counted from its first ask in the
// window (a mutation observer of the whole document, and the input and change events) in the
// host's world apart. The helpers' answers tell it; nothing the host keeps depends on it
// (fresh_reads.h says what does).
extern const char* const kChangeCounterScript;
// columnId(id) (column_id.js): an element identifier as the page-side helpers write it in a column
// of their answers: "pw" and a number as that number, any other as its text (the parsers of those
// answers read it back).
extern const char* const kColumnIdScript;
// byId(identifier) (element_by_id.js): the element of an identifier (the identifiers' map on the
// page's window) while it is in its document, else null.
extern const char* const kElementByIdScript;
// resolveName (resolve_name.js): the name of `this`'s member `n` as the object has it: exactly,
// else ignoring case; "" when it has none.
extern const char* const kResolveNameFunction;

// The page-side members (dispids::IpwPageObject):
//   EvaluateXPath(expression, search in frames) -> Variant; QuerySelector(selector, single) ->
//   Variant; ElementId -> BSTR; TestObject -> IDispatch: the element's test object
//   (element_nodes.h), its node and those above it read as needed; an element outside the main
//   document's body fails with "The element has no test object"; DocumentTitle -> Variant: the
//   object's title as a late-bound read of "title" (DISPATCH_METHOD | DISPATCH_PROPERTYGET)
//   answers it, the name looked up as such a read looks it up (DISP_E_MEMBERNOTFOUND when the
//   object has none), in one call. The page's own document (DocumentObject) answers the title
//   the host keeps (TPageSideSite::KeptTitle) where it keeps one, without a call.

// The list members of elements that show items: a <select> (its options) and an ARIA tab list
// (role "tablist": its elements of role "tab"). Answered for every element; an element that shows
// no items fails them with "The object has no items". "Enabled" answers for any element (not
// disabled, not inside a disabled fieldset). Names are matched exactly.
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

// A search's answer of found elements (the host helper's JSON text, dom_object.h's DomNames):
// the document's change count and, per element, its identifier (the first member of the last
// item of its chain) and its whole entry. Nullopt for a text of any other form: not JSON, no
// "found" array, an entry that is no array of a non-empty chain of items and an object, an item
// that is no array of at least ten members with the identifier, type, name, tag and id as texts
// (the identifier not empty) and the index a whole number. An item may be given by its identifier
// alone when the same item came earlier in the answer (an ancestor shared by many elements); each
// entry is answered with that item in full, and an identifier met nowhere earlier refuses the text.
// An entry may instead name its element by its identifier alone: [identifier, innerText,
// textContent, properties], the identifier a non-empty text, each text a text or null (not
// carried), textContent also 1 (the same as innerText), properties an object; its chain is
// asked for later, where needed. Its properties' "href" may come as [rest] or [rest, 1], the
// rest of the address after the answer's "base" or "dir" (texts): answered in full (refused
// without that text, or in any other form).
// An answer of identifiers may name only the first elements of a long list: its "more", [key,
// next, step, length] (whole numbers, key at least 1, next and step the number of elements
// named, at least 1, length more than that and at most 2^31 - 1, the rest in at most
// kMostBatches batches), tells where the page keeps the list and how the rest is asked for:
// `step` elements at a time from `next` on (refused in any other form).
// An answer of identifiers may give "inner" as 0: no element's innerText carried.
// An answer of identifiers may give "t", the page's clock when it began to read its elements (a
// number of milliseconds, 0 or more; refused in any other form).
// With `named`, the elements of an answer of identifiers come as NamedElements (`named`, in
// order; `elements` empty), without an entry each; any other answer as without it.
struct FoundElements {
  static constexpr std::size_t kMostBatches = 65536;
  struct More {
    std::int64_t key = 0;
    std::size_t next = 0, step = 0, length = 0;
  };
  std::int64_t changes = -1;
  // The page's clock (milliseconds, performance.now) when it began to read this answer's
  // elements; below 0 when the answer does not say.
  double pageMs = -1;
  std::vector<std::pair<std::string, Json>> elements;
  std::vector<NamedElement> named;
  std::optional<More> more;
};
std::optional<FoundElements> ParseFoundElements(std::string_view text, bool named = false);

// A live collection's prefetched items (the page-side helper's JSON text, {"c": change count,
// "n": length, "items": [...], "values": [...]}): per item from the window's start on its element
// identifier and class (none for an item that is no element), and the asked member's values of
// the first items. Nullopt for a text of any other form: not JSON, a count or length that is no
// whole number (a length below 0), an item that is neither null nor a pair of texts (the
// identifier not empty), more values than items, a value that is no text, number, Boolean or
// null, {"u": 1} (undefined) or {"n": text} (a number JSON cannot hold).
// The elements asked for by identifier (ReadAcrossHelper) come without items: {"c", "n", "asked":
// how many of the first asked for were found (a whole number, at most "n"), "values"}; `asked`
// is then set and `items` empty, and there are no more values than elements found.
struct PrefetchedItems {
  std::int64_t changes = -1;
  std::int64_t length = 0;
  std::optional<std::size_t> asked;
  std::vector<std::optional<std::pair<std::string, std::string>>> items;
  std::vector<Json> values;
};
std::optional<PrefetchedItems> ParsePrefetchedItems(std::string_view text);
// The page-side helper that answers that text: function(start, count, name) called on the
// collection (any object with a length and indexed items, an array of elements too): the items
// from `start` on (at most `count`), with the value of one member of each (`name`; empty: none)
// while the values are plain (texts, numbers, Booleans, null, undefined): {"c": the document's
// change count, "n": the collection's length, "ids": [identifier, or null for an item that is no
// element, ...], "classes": [class, ...], "k": [the index in "classes" of each item's class (0 for
// an item that is no element), ...] or that index alone when all items' is the same, "values":
// [value, ...]}, an identifier "pw" and a number written as that number, values as JSON (undefined
// {"u": 1}, a number JSON cannot hold {"n": its text}), ending at the first item whose member is
// missing or no plain value.
const std::string& PrefetchHelper();
// The name a helper is kept under on the page's window: `prefix` (member_calls.txt's names Kept...)
// and the hash of the helper's text.
std::string KeptHelperKey(const std::string& helper, const char* prefix);
// The page-side function (kept_call.js) that calls the function `helper` (its text) kept on the
// page's window under `key`, with the call's `this` and arguments: made and kept there at the
// first call, not enumerable (a page's own loop over the window does not meet it), and made again
// where the page wrote over it. A helper made anew at each call runs unoptimised; the one kept
// keeps its compiled code and what the engine learnt from the calls before. A window that refuses
// the property has the helper made anew at each call. With an empty `helper`, the short call that
// answers member_calls.txt's tag NoHelper where the window keeps none.
std::string KeptCall(const std::string& helper, const std::string& key);
// The page-side function that reads one member of elements known by their identifiers:
// function(IdentifierRuns(ids), name, ids.size()), answered in the form of ParsePrefetchedItems
// with "asked".
const std::string& ReadAcrossHelper();
// Identifiers as ReadAcrossHelper takes them, in order: a run of identifiers "pw" and a number
// (no leading zero, below 10^15) whose numbers count up by one as [its first number, how many],
// any other identifier as its text. The engine takes a page-side call's array of texts at about
// two microseconds an entry; a search's elements, named in the order they were found, make few
// runs.
Json IdentifierRuns(const std::vector<std::string>& ids);
// KeptCall of ReadAcrossHelper(): function(IdentifierRuns(ids), name, ids.size()).
const std::string& KeptReadAcrossCall();
// The two calls of a page object's member helper (invoke_member.js), with the helper's arguments
// (kind, name, arguments...): the one that makes the helper and keeps it on the window of the
// object's world (KeptCall) before it calls it, and the short one
// that calls the helper kept there, answering member_calls.txt's tag NoHelper without touching the member
// where the window keeps none. A read names the kept helper where its window is known to keep it
// (DomNames::HelperKept), so the engine reads and compiles a short function at each read.
const browser::PageFunction& MemberMakingCall();
const browser::PageFunction& KeptMemberCall();
// KeptCall of PrefetchHelper(), called on the collection: function(start, count, name).
const std::string& KeptPrefetchCall();
// The first window of a prefetch (a collection's items, a member read across a search's elements),
// and the largest: a loop that goes on where the last window ended makes the next one as large as
// the last one's pace lets its answer come within kWindowAnswerMs, at most eight times the last
// (a loop over 2 000 items costs three or four windows, over 20 000 five to eight; a single read
// costs the first window's reads in the page, well below a round trip). An answer that comes late
// is old before the loop reads its values (fresh_reads.h), so the windows follow the page's pace.
// A large window's answer comes in chunks (Page::CallOnForText).
inline constexpr std::int64_t kFirstWindow = 64;
inline constexpr std::int64_t kWindowGrowth = 8;
inline constexpr std::int64_t kLargestWindow = 8192;
inline constexpr std::uint64_t kWindowAnswerMs = kFreshReadMs * 2 / 5;
// The size of a loop's next window: kFirstWindow for a read that does not go on from the last
// window (`last` items, whose answer came `lastMs` after its call was sent); else the items the
// last one's pace reads in kWindowAnswerMs, at most kWindowGrowth times the last (and
// kLargestWindow), at least kFirstWindow.
std::int64_t NextWindow(std::int64_t last, std::uint64_t lastMs, bool goesOn);
// A prefetched value as a VARIANT, as ToVariant answers the same value of the page.
OleVariant PrefetchedValue(const Json& value);

// Whether objects of the class are the engine's live collections (HTMLCollection, NodeList and
// the like): a member whose value is one gives the same collection at each read, so it is kept.
bool IsLiveCollectionClass(const std::string& className);

// A dispatch object for a remote value of a page (which must be an object).
ComPtr<IDispatch> MakeDomObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                const browser::RemoteValue& value);
// An element of the page's document `document` known by its identifier (ElementId): looked
// up at its first use; "The object no longer exists" once the element or the document is gone.
ComPtr<IDispatch> MakeElementObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names,
                                    const std::string& elementId, std::uint64_t document);
// The page's current document.
ComPtr<IDispatch> DocumentObject(std::shared_ptr<browser::Page> page, std::shared_ptr<DomNames> names);
// A remote value as a VARIANT: objects as new dispatch objects, anything else as PlainVariant
// (page_world.h) answers it.
OleVariant ToVariant(const std::shared_ptr<browser::Page>& page, const std::shared_ptr<DomNames>& names,
                     const browser::RemoteValue& value);
// The handle in the host's world apart of a page object of this layer (empty for any other
// object, or an element that is gone).
std::string ApartHandleOf(IDispatch* object);
// How an object a script passes goes to a member helper of the world apart (page_world.h,
// ToPageArguments): a page object of this layer by its handle there ("The object no longer
// exists" once its element is gone), an element's test object by its element identifier; any other
// object cannot go.
ObjectArgument ApartArgument(IUnknown* object, const DomNames& names);
// givenValues (given_values.js): a member call's arguments as ToPageArguments gives them, made
// values again in the page. Given (browser::Given) to a function that gives calls::kCallsJs.
extern const char* const kGivenValuesScript;

}  // namespace pw::browser::page_side
