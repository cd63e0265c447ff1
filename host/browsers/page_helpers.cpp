// The page-side helpers of the element nodes: their texts, composed of the .js files beside
// this file (embedded at build time) and the page side's statements.
#include "host/browsers/element_context.h"

#include "browser/browser.h"
#include "browser/page_functions.h"
#include "browser/page_side/helper_texts.h"

namespace pw::host {
namespace elements {

// What the two helpers below share: the element identifiers (ElementId's of the page side, kept on the page's
// window), the elements left out of the nodes, an element's node type and its cached text
// properties. Both must agree on these, or a search would name elements the nodes do not know.
// Given to each of them as elements() (element_prelude.js), member_calls.txt's statement first.
const std::string& ElementHelperPrelude() {
  static const std::string text = std::string(scripts::calls::kCallsJs) +
                                  browser::Given("idText", scripts::kIdTextJs) +
                                  browser::Given("elements", scripts::kElementPreludeJs);
  return text;
}

// The elements below `this` (the document: below its body; a frame: below its document's body)
// as a JSON text
// [[identifier, type, id-or-name, index among the same type, tag, id, properties, children, role],
// ...]; null when `this` is gone. The identifiers are the page side's ElementId's; properties holds the
// element's text properties among `cached` that it has; children is the same list for the
// element's own children when `deep`, else null; role is the element's ARIA role attribute (empty
// without one).
constexpr const char* kLevelHelperRest = scripts::kLevelReadJs;

// The candidates of a search below `this` (the document: below its body), in the order of the
// element nodes (depth first, the same elements as the level helper, a frame's document's
// elements right after the frame): elements whose tag may equal
// `tag` (empty: any) and whose `property` (one of the names the nodes answer from the element:
// tagName, idStr and the cached text properties) may equal `text` ignoring case or match it as a
// mask. "May": the test is looser than the caller's own (non-ASCII code units compare as equal, a
// mask is tried as a complete regular expression), never stricter. Answers JSON
// {"complete": bool, "found": [[link, ...], ...]}, a link per level from the first element below
// `this` down to the candidate: [identifier, type, id-or-name, index among the same type,
// properties]; null when `this` is gone.
constexpr const char* kSearchHelperRest = scripts::kElementSearchJs;

// The document's change count (helper_texts.h, kChangeCounterScript): every helper that answers what the element nodes
// keep reads it in its own evaluation.

// Where a found element's node lies, given to both found-elements helpers as foundPlace
// (found_place.js): `d` the page's document and `root` its body; whether x may hold a node itself
// (`selfOk`: not a frame document's body or root, no element left out), and the element whose node
// holds x's node (`upOf`: its parent, or for an element right below a frame's body the frame).
const std::string& FoundPlace() {
  static const std::string text = browser::Given("foundPlace", scripts::kFoundPlaceJs);
  return text;
}

// The elements a search found (`list`, a result of the page's document and its frames) as their
// test objects' chains, in one evaluation: a JSON text {"changes": the document's change count,
// "found": [[chain, carried], ...]}, chain the level items (as the level helper writes them,
// without children) from the body's child down to the element (an element whose item came
// earlier in the answer, such as the list above a thousand found items, by its identifier alone),
// carried the element's
// "innerText" and "textContent" (each when at most 4096 characters long). Null when an element of the list has no test
// object (no element, outside the bodies, below an element the nodes leave out, in a frame the page cannot reach): the
// caller then takes the elements one by one.
constexpr const char* kFoundHelperRest = scripts::kFoundChainsJs;

// The elements a search found (`list`) as a search answers them: by their identifiers alone,
// column by column, a JSON text {"changes": the document's change count, "base", "dir", "ids":
// [identifier ("pw" and a number written as that number), ...], "inner": [innerText, ...],
// "content": [textContent, ...] or 1 alone when each is its innerText, "properties": [...]}, each
// text as above or null when longer (a textContent 1 when it is its innerText), properties the
// element's text properties among `cached` with "nameStr" (the level helper's) that are not empty
// (and "idStr", the id attribute, where a control named "id" stands for the element's "id"):
// 0 for none, the bare fragment for an "href" alone that is a fragment of the document's address,
// else an object ("href" may be written without "base", the document's address without its
// fragment, or its folder "dir"). ParseFoundElements reads it back into one entry per element
// (a search reads it into one NamedElement each, without an entry).
// Null as above when an element of the list has no test object (each element's ancestors are
// looked at once: a known ancestor answers for those below it). Where the element's node lies in
// the tree is asked for later, and only when needed, with kFoundHelperRest for that one element.
// A long answer comes in batches, so that the host reads each while the page writes the next:
// called with the list alone, the helper names all of it unless the first kProbe elements promise
// an answer of more than kWhole characters; then it names the first ones, up to about kBatch
// characters, keeps the list on the window (member_calls.txt's name FoundLists, the last sixteen) and adds "more":
// [key, the next element's index, the number named, the list's length]. Called with (list, from,
// key, count) it names `count` elements from `from` on, and lets the kept list go with the last;
// those batches carry no texts ("inner" 0, "content" 1): a script's reads would mostly
// reach them after they were older than a read may be, and their test objects read them then.
constexpr const char* kFoundIdsRest = scripts::kFoundIdsJs;

// Names the found elements by their chains (kFoundHelperRest): where one element's node lies.
const std::string& ChainHelper() {
  static const std::string text = browser::WithStatements(
      kFoundHelperRest, ElementHelperPrelude() +
                            browser::Given("changeCount", browser::page_side::kChangeCounterScript) +
                            FoundPlace());
  return text;
}

std::string FoundTogetherExpression(const std::string& ids) {
  static const std::string call = "(() => { " + std::string(scripts::calls::kCallsJs) +
                                  browser::Given("byId", kElementByIdScript) + browser::Given("chains", ChainHelper()) +
                                  browser::Given("together", scripts::kFoundTogetherJs) + "return together(";
  return call + ids + "); })()";
}

// Names the found elements by their identifiers (kFoundIdsRest): what a search answers.
const std::string& FoundHelper() {
  static const std::string text = browser::WithStatements(
      kFoundIdsRest, ElementHelperPrelude() + browser::Given("changeCount", browser::page_side::kChangeCounterScript) +
                         browser::Given("columnId", browser::page_side::kColumnIdScript) +
                         browser::Given("keepOnWindow", browser::scripts::kKeepOnWindowJs) + FoundPlace());
  return text;
}

const std::string& LevelHelper() {
  static const std::string text = browser::WithStatements(kLevelHelperRest, ElementHelperPrelude());
  return text;
}

// What the accessibility checks judge of the elements below `this` (the document: below its
// body), frames' documents left out, as a JSON text [[identifier, tag, properties, snapshot],
// ...]: the level helper's identifier, tag and snapshot field of each element, and of its text
// properties alt, href, src and type those it has.
const std::string& ChecksReadHelper() {
  static const std::string text = browser::WithStatements(scripts::kChecksReadJs, ElementHelperPrelude());
  return text;
}
// The search as an expression that calls it on `target` with `arguments` (the JSON texts of
// property, text, tag and max, joined by commas). The function is kept on the window as
// member_calls.txt's name ElementSearch (browser::page_side::KeptCall). It holds no state of the
// page; a new document has a new window and makes it again.
std::string SearchExpression(const std::string& target, const std::string& arguments) {
  static const std::string prefix =
      "(" +
      browser::page_side::KeptCall(browser::WithStatements(kSearchHelperRest, ElementHelperPrelude()),
                                   scripts::calls::kNameElementSearch) +
      ").call(";
  return prefix + target + ", " + arguments + ")";
}

// The document's title as its standard getter answers it (a statement's value: a text, or null
// where the page's script gave the document a title of its own, or has none: a getter of the
// page's may do anything, so that title is read from the page at each ask). Read without side
// effects, beside the change count: what the count covers covers the title too.
constexpr const char* kPlainTitle = scripts::kPlainTitleJs;

const std::string& TitleAndLevelHelper() {
  static const std::string text = browser::WithStatements(
      scripts::kTitleAndLevelJs, browser::Given("plainTitle", kPlainTitle) + browser::Given("level", LevelHelper()));
  return text;
}
// Reads that answer: the title (nullopt: none that the host may keep).
std::optional<std::string> ParseTitleAnswer(std::string_view text) {
  const Json title = Json::parse(text, nullptr, false);
  if (title.is_string()) return title.get<std::string>();
  return std::nullopt;
}

// Every other member of an element, read from the element, written to it and called on it in one
// evaluation each (element_member.js): function(id, kind, name, given, holes, ...values) called on
// the page's document, its kinds and answer tags those of member_calls.txt (calls::k...), the
// arguments as browser/page_side/call_values.h's ToPageArguments gives them (a test object's
// element by its identifier, objects of the page by their handles). A text answer
// is tagged: the element is gone, it has no such member, the member is a method read as a
// property, a text, or the found elements' JSON text of an element with a test object
// (FoundHelper's answer for it); any other value answers as it is (numbers, Booleans, null,
// undefined, objects by reference).
const browser::PageFunction& MemberHelper() {
  static const browser::PageFunction text(browser::WithStatements(
      scripts::kElementMemberJs, std::string(scripts::calls::kCallsJs) +
                                     browser::Given("givenValues", browser::page_side::kGivenValuesScript) +
                                     browser::Given("byId", kElementByIdScript) +
                                     browser::Given("resolveName", browser::page_side::kResolveNameFunction) +
                                     browser::Given("foundHelper", FoundHelper())));
  return text;
}

const browser::PageFunction& FoundElementHelper() {
  static const browser::PageFunction text(browser::WithStatements(
      scripts::kElementFoundJs, std::string(scripts::calls::kCallsJs) + browser::Given("foundHelper", FoundHelper())));
  return text;
}

// One kept text property of an element as the level helper reads it: a text, null when the
// element's property is no text, member_calls.txt's tag Gone when the element is gone.
const browser::PageFunction& PropertyHelper() {
  static const browser::PageFunction text(
      browser::WithStatements(scripts::kElementPropertyJs, std::string(scripts::calls::kCallsJs) +
                                                               browser::Given("idText", scripts::kIdTextJs) +
                                                               browser::Given("byId", kElementByIdScript)));
  return text;
}

}  // namespace elements

}  // namespace pw::host
