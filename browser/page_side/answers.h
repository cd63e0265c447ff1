// What the page-side helpers answer, read: a search's found elements, a live collection's
// prefetched items (and the elements read across a search's), the tags of a member helper's
// answers (member_calls.txt). Each parser takes the helper's form alone and refuses any other
// (nullopt), so the page cannot make the host read a wrong value; fuzz targets check that each
// refuses or reads without fault, and that the SIMD reading of a search's answer agrees with the
// full one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/dom_names.h"
#include "platform/automation/variant.h"

namespace pw::browser::page_side {

// The text an answer of the page carries, read in place; empty for an answer that is no text.
std::string_view TextOf(const RemoteValue& answer);
// The tag of a text a page-side helper answered (member_calls.txt: the tag mark, the tag's letter,
// then what the tag says, `rest`); 0 for a text that starts with no tag.
char TagOf(std::string_view text, std::string_view& rest);

// A search's answer of found elements (the host helper's JSON text, TPageSideSite::FoundElementsHelper):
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

// A prefetched value as a VARIANT, as ToVariant answers the same value of the page.
OleVariant PrefetchedValue(const Json& value);

}  // namespace pw::browser::page_side
