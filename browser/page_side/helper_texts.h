// The texts of the page-side helpers that the page objects send (the JavaScript of page_side/*.js
// composed with the units each is given, browser::WithStatements and browser::Given), made once,
// and the units the host's own helpers are given too. Which helper does what is said at each;
// the helpers' answers are read in answers.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"
#include "browser/page_functions.h"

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

// The page-side helper of a live collection's prefetch (prefetch_items.js, read by
// ParsePrefetchedItems, answers.h): function(start, count, name) called on the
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

// givenValues (given_values.js): a member call's arguments as ToPageArguments gives them, made
// values again in the page. Given (browser::Given) to a function that gives calls::kCallsJs.
extern const char* const kGivenValuesScript;

// The helpers of a page object's own members and searches (dom_object.h), each a page-side function
// called on the object:
// resolveName as kResolveNameFunction says, for the engine's name of a member (function(n)).
// The element identifier of `this` (element_id.js): a page-wide name kept in a weak map of the
// page's window, with the reverse map that finds the element again by it (the host's element
// nodes read levels and resolve nodes through both).
const std::string& IdHelper();
// The chain of element identifiers from a child of the page's body down to `this` (element_chain.js).
const std::string& ChainHelperText();
// A search's call (search_call.js): `helper` the search (XPathSearch, CssSearch), `key` the
// found-elements helper's kept name (empty: none), `found` its text (empty: only named).
std::string SearchCall(const char* helper, const std::string& key, const std::string& found);
// The searches: XPath (xpath_search.js: an array of nodes, or a scalar for an expression that yields
// one) and CSS (css_search.js: always an array; a single search answers its element alone, or none).
extern const char* const kXPathSearch;
extern const char* const kCssSearch;
// DocumentTitle (document_title.js): ":" and the title, or no colon where the object has none.
extern const char* const kTitleHelper;
// The identifiers and chains of the array a search answered, read afterwards (found_names.js).
const std::string& FoundNamesHelper();
// A later batch of a search's long answer (found_batch.js).
const std::string& FoundBatchReader();
// The list members (list_window.h). Every answer is a JSON text {"v": change count, "r": result}.
const std::string& ListHelper();
// A page object's member helper (invoke_member.js, its kinds calls::k... of member_calls.txt) with
// what it is given: the text a window keeps (KeptCall).
const std::string& InvokeHelperText();
// The name the member helper (invoke_member.js) is kept under on a window (KeptHelperKey).
const std::string& InvokeHelperKey();
// The helpers of the page's own world (page_world.h), named kPageWorldSource (the page's errors
// reach a script without their frames). PageMemberFunction: page_member.js for one call on the
// object; CallerMaker: page_member.js making the object's caller, which CallerCall (caller_call.js)
// calls with the same arguments.
inline constexpr std::string_view kPageWorldSource = "pwPageWorld";
const PageFunction& PageMemberFunction();
const PageFunction& CallerMaker();
const PageFunction& CallerCall();
// What a search's answer starts with when it is the found elements' JSON text instead of the array
// of elements (member_calls.txt's tag Searched), and what a call that names a helper kept on the
// window answers where it is not there (the tag NoHelper).
extern const std::string_view kFoundAnswer;
extern const std::string_view kNoHelperAnswer;

}  // namespace pw::browser::page_side
