// Each page script of the client, the page side and the host's element nodes on its own (browser/*.js,
// browser/page_side/*.js, host/browsers/*.js), on the real engine (run by the CTest test "browser_engine" only): a small page, the script with
// what it is given (member_calls.txt's statement and the units its file names), and a table of
// what it gives for each kind of input it takes. The cases of a table run in order on one fresh
// page: identifiers count up as the scripts give them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/page_functions.h"
#include "browser/page_side/page_side_scripts.h"
#include "host/browsers/element_context.h"
#include "host/browsers/element_scripts.h"
#include "tests/browser/engine_suite.h"

namespace pw::browser {
namespace {

namespace scripts = page_side::scripts;
namespace calls = page_side::scripts::calls;

// The tables count on this markup exactly. Each `p`, `li` and option adds to an expected text, and
// some cases rest on one detail: option C is disabled only through its `optgroup`, `inFieldset`
// only through its `fieldset`, the second tab has spaces around its text, and the form has a
// control named `id` that hides the form's own `id` property. Add new elements only after checking
// the searches for `p`, `li` and `b` and the wildcard searches by id.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Scripts</title></head><body>
<div id="box"><p id="p1" class="c">one</p><p id="p2">two</p><a id="link" href="#x">Link</a></div>
<select id="sel"><option>A</option><option selected>B</option><optgroup disabled><option>C</option></optgroup></select>
<select id="multi" multiple><option selected>x</option><option selected>y</option></select>
<div id="tabs" role="tablist"><span role="tab">T1</span><span role="tab" aria-selected="true" aria-disabled="true"> T2 </span></div>
<fieldset disabled><input id="inFieldset"></fieldset><input id="off" disabled><input id="on" value="v">
<ul id="list"><li>a</li><li>b</li><li>c</li></ul><div id="mixed">x<b id="bold">y</b></div>
<form id="form"><input name="id"></form><div id="pictures"><img id="image" src="x.png" alt="an image" width="3"></div>
<iframe id="frame" srcdoc="<body><b id='inner'>in</b></body>"></iframe>
</body></html>)";

// What a script gave, as a text the tables compare: a text "string:" and the text (a text of more
// than 400 UTF-16 units: its first 400, or 399 where the 400th starts a surrogate pair, "..." and
// its length), a number, Boolean, function "number:",
// "boolean:", "function", an element "#" and its id (else its tag), the document "document", an
// array its items in brackets (followed by the text of its property kName.FoundIds where it has
// one), null and undefined their names, any other object its JSON.
constexpr const char* kDescribe = R"(const describe = (x) => {
  if (x === undefined) return 'undefined';
  if (x === null) return 'null';
  if (Array.isArray(x))
    return '[' + x.map(describe).join(',') + ']' + (x[kName.FoundIds] !== undefined ? ' ' + x[kName.FoundIds] : '');
  if (x.nodeType === 1) return '#' + (x.id || x.tagName);
  if (x.nodeType === 9) return 'document';
  if (typeof x === 'string') {
    if (x.length <= 400) return 'string:' + x;
    const c = x.charCodeAt(399), n = c >= 0xD800 && c <= 0xDBFF ? 399 : 400;
    return 'string:' + x.substring(0, n) + '...' + x.length;
  }
  if (typeof x === 'function') return 'function';
  if (typeof x === 'object') return JSON.stringify(x);
  return typeof x + ':' + String(x);
};
)";

// An argument of a call: a value, or {"evaluate": expression} what the page's expression gives (an
// object, or a number JSON cannot hold).
Json V(Json value) { return value; }
// The key `evaluate` is what `Gives` looks for, so a plain object argument must not have a key of
// that name. The expression has to give an object, or a number that comes back as
// `unserializableValue`; an ordinary text or number would be passed on as an empty unserializable
// value.
Json Object(const char* expression) { return Json{{"evaluate", expression}}; }

// One row of a table. `gives` is compared with the whole text that `describe` makes, type prefix
// included, so the number 5 and the text 5 are different expectations: `number:5` and `string:5`.
struct Case {
  const char* on;          // the expression whose value is `this`
  std::vector<Json> args;  // the arguments (V, Object)
  std::string gives;
};

// The suite is started once for all the tests, while each test opens the page again. The scripts
// keep their identifiers, counters and kept helpers on the page, so this is what lets every test
// expect its first identifier to be `pw1`.
class RealEnginePageScripts : public test::EngineSuite {
 protected:
  static void SetUpTestSuite() { StartSuite({{"scripts.html", kPage}}); }
  static void TearDownTestSuite() { EndSuite(); }
  void SetUp() override { OpenSuitePage("scripts.html"); }

  // Calls `unit` (a script's text) on the value of `on` with `args`, `given` (statements: the
  // units it is given) and member_calls.txt's statement before it, and describes what it gave.
  std::string Gives(const std::string& unit, const std::string& given, const char* on, const std::vector<Json>& args) {
    // The wrapper is a `function` and not an arrow, since `this` has to be the value of `on` and
    // is handed to the unit by `apply`. `describe` reads `kName`, which the statement in
    // `kCallsJs` brings. All the parts share one function scope, so a given unit must not be bound
    // to `a`, `describe` or `unit`: a second declaration of the name would be a syntax error.
    const std::string function = "function(...a) {\n" + std::string(calls::kCallsJs) + kDescribe + given +
                                 Given("unit", unit) + "return describe(unit.apply(this, a));\n}";
    Json callArgs = Json::array();
    for (const Json& a : args) {
      if (!a.is_object() || !a.contains("evaluate")) {
        callArgs.push_back({{"value", a}});
        continue;
      }
      // Evaluated at each call, in the order of the arguments and before `on`, so an expression
      // sees what earlier cases did to the page.
      const RemoteValue value = page_->Evaluate(a["evaluate"].get<std::string>());
      // An object is passed by its handle, so the script gets the page's own object and not a
      // copy. NaN and the infinities have no JSON form and travel by name, as in
      // `{"unserializableValue": "NaN"}`.
      if (value.IsObject()) callArgs.push_back({{"objectId", value.ObjectId()}});
      else callArgs.push_back({{"unserializableValue", value.object.value("unserializableValue", "")}});
    }
    // A call needs an object to run on. Where the value of `on` is not one, the unit runs on
    // `window` instead of failing, so a mistake in `on` shows up as an odd answer and not as an
    // error.
    const RemoteValue self = page_->Evaluate(on);
    const RemoteValue r = self.IsObject() ? page_->CallOn(self.ObjectId(), function, callArgs)
                                          : page_->CallOn(page_->Evaluate("window").ObjectId(), function, callArgs);
    // `describe` turns what the unit gave into a text, even undefined and null, so a result
    // without a value stands out as `(no text)` and is not taken for an empty answer.
    return r.object.value("value", std::string("(no text)"));
  }
  // Each case of `cases` in order.
  void Expect(const std::string& unit, const std::string& given, const std::vector<Case>& cases) {
    // The cases share the page, and a failed expectation does not stop the loop. After one failure
    // the later cases may fail only because the identifiers or the page's state have moved on, so
    // read the first one first.
    for (const Case& c : cases)
      EXPECT_EQ(Gives(unit, given, c.on, c.args), c.gives) << "on " << c.on << " with " << Json(c.args).dump();
  }
  // The expression must give a text: the default makes this a read of a string, and a JSON number
  // or Boolean there would throw. That is why callers wrap their expressions in `String(...)`,
  // `JSON.stringify` or `join()`.
  std::string Text(const std::string& expression) { return page_->Evaluate(expression).object.value("value", ""); }
};

// Statements for the units that call `elementId` or `byId` by name. They end up as constants in
// the wrapper function of `Gives`, where the unit under test can see them.
const std::string kGivenElementId = Given("elementId", scripts::kElementIdJs);
const std::string kGivenById = Given("byId", scripts::kElementByIdJs);
// The braces matter: they make a string of two characters, the mark and the letter. With
// parentheses the first character would be taken as a count and the second as the character to
// repeat.
std::string Mark(char letter) { return std::string{calls::kTagMark, letter}; }

// The second argument asks for the first match only, and the answer stays an array either way: one
// item, or none. Matches come in document order and not in the order of the selector, so `a, p`
// gives `#p1,#p2,#link`.
TEST_F(RealEnginePageScripts, CssSearch) {
  Expect(scripts::kCssSearchJs, "",
         {{"document", {V("p"), V(false)}, "[#p1,#p2]"},
          {"document", {V("p"), V(true)}, "[#p1]"},
          {"document", {V("#nothing"), V(false)}, "[]"},
          {"document", {V("#nothing"), V(true)}, "[]"},
          {"document.getElementById('box')", {V("a, p"), V(false)}, "[#p1,#p2,#link]"},
          {"document.getElementById('box')", {V("li"), V(false)}, "[]"}});
  // A selector that does not parse throws inside the page, and the call reports it as a
  // `BrowserError`. It is not the same as a search without matches, which gives an empty array.
  EXPECT_THROW(Gives(scripts::kCssSearchJs, "", "document", {V("p["), V(false)}), BrowserError);
}

// Here the second argument means something other than in the CSS search: with true the documents
// of frames are searched too, so `//b` gives `#bold` alone or `#bold,#inner`. An expression whose
// result is no node set gives its number, text or Boolean. `boolean(//b[@id='inner'])` is false
// because that element is in the frame, which was not asked for.
TEST_F(RealEnginePageScripts, XPathSearch) {
  Expect(scripts::kXpathSearchJs, "",
         {{"document", {V("//p"), V(false)}, "[#p1,#p2]"},
          {"document", {V("count(//p)"), V(false)}, "number:2"},
          {"document", {V("string(//p[2])"), V(false)}, "string:two"},
          {"document", {V("boolean(//b[@id='inner'])"), V(false)}, "boolean:false"},
          {"document", {V("//b"), V(false)}, "[#bold]"},
          {"document", {V("//b"), V(true)}, "[#bold,#inner]"},
          {"document.getElementById('box')", {V("./a"), V(false)}, "[#link]"},
          {"document.getElementById('box')", {V("./li"), V(true)}, "[]"}});
  EXPECT_THROW(Gives(scripts::kXpathSearchJs, "", "document", {V("//["), V(false)}), BrowserError);
}

// A text title comes with a colon before it, which tells an empty title from no title at all: `p1`
// has an empty one and gives `:`, while an object with no such member gives the empty text. The
// member is found whatever the case of its name, a function is called for its value, and a value
// that is no text (5, null) comes without a colon.
TEST_F(RealEnginePageScripts, DocumentTitle) {
  Expect(scripts::kDocumentTitleJs, "",
         {{"document", {}, "string::Scripts"},
          {"document.getElementById('p1')", {}, "string::"},
          {"({Title: 5})", {}, "number:5"},
          {"({TITLE() { return 'made'; }})", {}, "string::made"},
          {"({title: null})", {}, "null"},
          {"({other: 1})", {}, "string:"}});
}

// An exact name wins over one that differs only in case, so `abc` on `{Abc: 1, abc: 2}` gives
// `abc`; otherwise the name comes back as the object spells it. `value` is no own property of an
// input element, so the lookup has to reach inherited members too. The empty text means that no
// member was found.
TEST_F(RealEnginePageScripts, ResolveName) {
  Expect(scripts::kResolveNameJs, "",
         {{"document.getElementById('on')", {V("value")}, "string:value"},
          {"document.getElementById('on')", {V("VALUE")}, "string:value"},
          {"document.getElementById('on')", {V("nothing")}, "string:"},
          {"({Abc: 1, abc: 2})", {V("abc")}, "string:abc"},
          {"({Abc: 1})", {V("aBC")}, "string:Abc"},
          {"({})", {V("")}, "string:"}});
}

// `pw` and up to 15 digits become a number, which a double holds exactly; 16 digits may not fit
// and stay a text. Zero and leading zeros stay texts as well: `pw012` as 12 would turn back into
// `pw12`, another identifier.
TEST_F(RealEnginePageScripts, ColumnId) {
  Expect(scripts::kColumnIdJs, "",
         {{"window", {V("pw12")}, "number:12"},
          {"window", {V("pw123456789012345")}, "number:123456789012345"},
          {"window", {V("pw1234567890123456")}, "string:pw1234567890123456"},
          {"window", {V("pw0")}, "string:pw0"},
          {"window", {V("pw012")}, "string:pw012"},
          {"window", {V("pwf3")}, "string:pwf3"},
          {"window", {V("x")}, "string:x"}});
}

// An answer of undefined means that the value is not plain (an object or a function). A value that
// is itself undefined therefore needs a form of its own, `{"u":1}`, and the numbers JSON cannot
// hold are wrapped by name, as in `{"n":"NaN"}`.
TEST_F(RealEnginePageScripts, PlainValue) {
  Expect(scripts::kPlainValueJs, "",
         {{"window", {V("t")}, "string:t"},
          {"window", {V(true)}, "boolean:true"},
          {"window", {V(nullptr)}, "null"},
          {"window", {V(3.5)}, "number:3.5"},
          {"window", {Object("NaN")}, "{\"n\":\"NaN\"}"},
          {"window", {Object("-Infinity")}, "{\"n\":\"-Infinity\"}"},
          {"window", {}, "{\"u\":1}"},
          {"window", {Object("document")}, "undefined"},
          {"window", {Object("(() => 1)")}, "undefined"}});
}

TEST_F(RealEnginePageScripts, ElementIdAndElementById) {
  // Asking twice for one element gives the same identifier and uses up no number, so `p2` is `pw2`
  // after two calls on `p1`. A document can be named as well.
  Expect(scripts::kElementIdJs, "",
         {{"document.getElementById('p1')", {}, "string:pw1"},
          {"document.getElementById('p1')", {}, "string:pw1"},
          {"document.getElementById('p2')", {}, "string:pw2"},
          {"document", {}, "string:pw3"},
          // A frame of the same site: named in the page's maps.
          {"document.getElementById('frame').contentDocument.getElementById('inner')", {}, "string:pw4"}});
  // Relies on the identifiers the table before gave, which live on the page between calls. The
  // element's own id, `p1`, is not an identifier and finds nothing.
  Expect(scripts::kElementByIdJs, "",
         {{"window", {V("pw1")}, "#p1"},
          {"window", {V("pw4")}, "#inner"},
          {"window", {V("pw9")}, "null"},
          {"window", {V("p1")}, "null"}});
  // `pw2` was given to `p2` above. An identifier stands for an element only while that element is
  // in its document.
  page_->Evaluate("document.getElementById('p2').remove()");
  EXPECT_EQ(Gives(scripts::kElementByIdJs, "", "window", {V("pw2")}), "null");  // taken out
}

// The chain is JSON, outermost element first, and leaves out the body and what is above it.
// Identifiers are given from the inside out: for `p1` the element takes `pw1` and then its parent
// `box` takes `pw2`, which reads `["pw2","pw1"]`. An element in a frame is led by the frame's
// element, and an element without a chain, such as the head or a body, gives the empty text.
TEST_F(RealEnginePageScripts, ElementChain) {
  Expect(scripts::kElementChainJs, kGivenElementId,
         {{"document.getElementById('p1')", {}, "string:[\"pw2\",\"pw1\"]"},
          {"document.getElementById('box')", {}, "string:[\"pw2\"]"},
          {"document.getElementById('frame').contentDocument.getElementById('inner')", {}, "string:[\"pw4\",\"pw3\"]"},
          {"document.body", {}, "string:"},
          {"document.head", {}, "string:"},
          {"document.getElementById('frame').contentDocument.body", {}, "string:"}});
}

// Calling the script twice gives 0 both times, so reading does not count as a change. Each step
// after that makes one kind of change, and the counter must go up by exactly one.
TEST_F(RealEnginePageScripts, ChangeCounter) {
  Expect(scripts::kChangeCounterJs, "", {{"window", {}, "number:0"}, {"window", {}, "number:0"}});
  page_->Evaluate("document.getElementById('p1').setAttribute('title', 't')");
  EXPECT_EQ(Gives(scripts::kChangeCounterJs, "", "window", {}), "number:1");
  // An event made with `new Event` does not bubble by default. It still has to be counted, so a
  // counter that only waited for events to bubble up to the document would stay at 1 here.
  page_->Evaluate("document.getElementById('on').dispatchEvent(new Event('input'))");
  EXPECT_EQ(Gives(scripts::kChangeCounterJs, "", "window", {}), "number:2");
  page_->Evaluate("document.getElementById('on').dispatchEvent(new Event('change'))");
  EXPECT_EQ(Gives(scripts::kChangeCounterJs, "", "window", {}), "number:3");
  page_->Evaluate("document.body.append('text')");
  EXPECT_EQ(Gives(scripts::kChangeCounterJs, "", "window", {}), "number:4");
}

// In each answer `r` is the result and `v` a counter that moves when the list changes. It is 1 for
// a list and 0 for the `enabled` cases on plain inputs.
TEST_F(RealEnginePageScripts, ListMembers) {
  const char* sel = "document.getElementById('sel')";
  const char* multi = "document.getElementById('multi')";
  const char* tabs = "document.getElementById('tabs')";
  // Texts come as their lengths, a semicolon and then the texts run together, as in `1,1,1;ABC`,
  // so no character in an item can be taken for a separator. The tab ` T2 ` counts as 2 because
  // its spaces are trimmed. Index 9 is out of range: `rect` answers null for it, while `text`
  // throws, as checked at the end.
  Expect(scripts::kListMembersJs, kGivenElementId,
         {{sel, {V("count")}, R"(string:{"v":1,"r":3})"},
          {sel, {V("texts")}, R"(string:{"v":1,"r":"1,1,1;ABC"})"},
          {sel, {V("text"), V(2)}, R"(string:{"v":1,"r":"C"})"},
          {sel, {V("selected")}, R"(string:{"v":1,"r":1})"},
          {sel, {V("selectedList")}, R"(string:{"v":1,"r":[1]})"},
          {sel, {V("disabled"), V(2)}, R"(string:{"v":1,"r":true})"},
          {sel, {V("disabled"), V(0)}, R"(string:{"v":1,"r":false})"},
          {sel, {V("multi")}, R"(string:{"v":1,"r":false})"},
          {sel, {V("rect"), V(9)}, R"(string:{"v":1,"r":null})"},
          {multi, {V("selectedList")}, R"(string:{"v":1,"r":[0,1]})"},
          {multi, {V("multi")}, R"(string:{"v":1,"r":true})"},
          {tabs, {V("count")}, R"(string:{"v":1,"r":2})"},
          {tabs, {V("texts")}, R"(string:{"v":1,"r":"2,2;T1T2"})"},
          {tabs, {V("selected")}, R"(string:{"v":1,"r":1})"},
          {tabs, {V("disabled"), V(1)}, R"(string:{"v":1,"r":true})"},
          {tabs, {V("multi")}, R"(string:{"v":1,"r":false})"},
          {"document.getElementById('on')", {V("enabled")}, R"(string:{"v":0,"r":true})"},
          {"document.getElementById('off')", {V("enabled")}, R"(string:{"v":0,"r":false})"},
          {"document.getElementById('inFieldset')", {V("enabled")}, R"(string:{"v":0,"r":false})"}});
  // A drop-down's rectangle is its list window's: the list's identifier, count and size.
  const std::string rect = Gives(scripts::kListMembersJs, kGivenElementId, sel, {V("rect"), V(0)});
  // Only the start is compared, since the height depends on the fonts of the machine. The
  // identifier `pw1` also shows that none of the calls before gave one out.
  EXPECT_EQ(rect.rfind(R"(string:{"v":1,"r":{"id":"pw1","count":3,"height":)", 0), 0u) << rect;
  // A change of the list counts.
  page_->Evaluate("document.getElementById('sel').append(new Option('D'))");
  // The added option moves `v` from 1 to 2 and the count from 3 to 4, so an answer kept under the
  // old counter can be told to be out of date.
  EXPECT_EQ(Gives(scripts::kListMembersJs, kGivenElementId, sel, {V("count")}), R"(string:{"v":2,"r":4})");
  // Three calls that must fail and not answer: an index past the end, an operation that does not
  // exist, and an element that is no list.
  for (const auto& [on, op, index] : std::vector<std::tuple<const char*, const char*, int>>{
           {sel, "text", 9}, {sel, "nothing", 0}, {"document.getElementById('p1')", "count", 0}})
    EXPECT_THROW(Gives(scripts::kListMembersJs, kGivenElementId, on, {V(op), V(index)}), BrowserError) << op;
}

// The arguments are the first index, how many items, and the member to read from each. In the
// answer `c` is the change count, `n` the length of the whole collection, `ids` the identifiers as
// numbers, and `classes` the distinct class names, with `k` pointing into them.
TEST_F(RealEnginePageScripts, PrefetchItems) {
  const std::string given = Given("changeCount", scripts::kChangeCounterJs) + Given("columnId", scripts::kColumnIdJs) +
                            kGivenElementId + Given("resolveName", scripts::kResolveNameJs) +
                            Given("plainValue", scripts::kPlainValueJs);
  const char* items = "document.getElementById('list').children";
  // From 1 with 5 asked, a list of three gives the two items left, `[2,3]`. `k` is a single 0
  // where all elements have one class and a list where they differ, as `[0,1]` for a paragraph and
  // a link. A member whose value is an object, such as `parentElement`, leaves `values` empty. The
  // text node in `mixed` has a null identifier and takes no number, so the element after it is 4.
  Expect(
      scripts::kPrefetchItemsJs, given,
      {{items,
        {V(0), V(2), V("textContent")},
        R"(string:{"c":0,"n":3,"ids":[1,2],"classes":["HTMLLIElement"],"k":0,"values":["a","b"]})"},
       {items,
        {V(1), V(5), V("TEXTCONTENT")},
        R"(string:{"c":0,"n":3,"ids":[2,3],"classes":["HTMLLIElement"],"k":0,"values":["b","c"]})"},
       {items,
        {V(0), V(3), V("")},
        R"(string:{"c":0,"n":3,"ids":[1,2,3],"classes":["HTMLLIElement"],"k":0,"values":[]})"},
       {items,
        {V(0), V(2), V("parentElement")},
        R"(string:{"c":0,"n":3,"ids":[1,2],"classes":["HTMLLIElement"],"k":0,"values":[]})"},
       {items, {V(5), V(2), V("textContent")}, R"(string:{"c":0,"n":3,"ids":[],"classes":[],"k":[],"values":[]})"},
       // An item that is no element, and items of two classes.
       {"document.getElementById('mixed').childNodes",
        {V(0), V(2), V("nodeType")},
        R"(string:{"c":0,"n":2,"ids":[null,4],"classes":["HTMLElement"],"k":0,"values":[]})"},
       {"document.getElementById('box').children",
        {V(1), V(2), V("id")},
        R"(string:{"c":0,"n":3,"ids":[5,6],"classes":["HTMLParagraphElement","HTMLAnchorElement"],"k":[0,1],"values":["p2","link"]})"}});
}

// The first argument lists elements as identifiers or as runs of a first number and a count: `[1,
// 3]` stands for `pw1`, `pw2` and `pw3`. The answer's `n` is the number the caller passed, and
// `asked` tells how far the reading got.
TEST_F(RealEnginePageScripts, ReadAcross) {
  const std::string given =
      kGivenById + Given("resolveName", scripts::kResolveNameJs) + Given("plainValue", scripts::kPlainValueJs);
  // The order of this loop fixes the numbers the runs below use.
  for (const char* id : {"p1", "p2", "link"})  // pw1, pw2, pw3
    Gives(scripts::kElementIdJs, "", (std::string("document.getElementById('") + id + "')").c_str(), {});
  // Reading ends at the first identifier without an element: after `nope` the run `[2, 1]` is not
  // read though `pw2` exists, so `asked` is 1 and `values` holds `p1` alone. It also ends at the
  // first value that is not plain or not there, and that element is counted in `asked` without
  // adding a value. So `asked` may be one more than the number of values.
  Expect(scripts::kReadAcrossJs, given,
         {{"document",
           {V(Json::parse("[[1, 2]]")), V("textContent"), V(2)},
           R"(string:{"c":-1,"n":2,"asked":2,"values":["one","two"]})"},
          {"document",
           {V(Json::parse("[[1, 3]]")), V("ID"), V(3)},
           R"(string:{"c":-1,"n":3,"asked":3,"values":["p1","p2","link"]})"},
          {"document",
           {V(Json::parse("[\"pw3\", [1, 1]]")), V("id"), V(2)},
           R"(string:{"c":-1,"n":2,"asked":2,"values":["link","p1"]})"},
          {"document",
           {V(Json::parse("[[1, 1], \"nope\", [2, 1]]")), V("id"), V(3)},
           R"(string:{"c":-1,"n":3,"asked":1,"values":["p1"]})"},
          {"document",
           {V(Json::parse("[[1, 2]]")), V("parentElement"), V(2)},
           R"(string:{"c":-1,"n":2,"asked":1,"values":[]})"},
          {"document",
           {V(Json::parse("[[1, 2]]")), V("nothing"), V(2)},
           R"(string:{"c":-1,"n":2,"asked":1,"values":[]})"}});
}

// The arguments are the kind of call, the member, the values given, the holes in them and the
// objects that fill the holes. The same member answers differently by kind: `getAttribute` gives
// the function itself when it is only read, and its result when it is called.
TEST_F(RealEnginePageScripts, InvokeMember) {
  const char* on = "document.getElementById('on')";
  const Json none = Json::array();
  Gives(scripts::kElementIdJs, "", on, {});  // pw1
  // The order matters: the second case sets `value` to `w`, which the third reads, while the
  // attribute `value` is still `v` in the fifth. An empty name stands for the object itself, or
  // for its item when an index is given. In `[0, "pw1"]` the hole at position 0 is filled by the
  // element of that identifier, and in `[0, 0]` by the first extra argument.
  Expect(
      scripts::kInvokeMemberJs, Given("givenValues", scripts::kGivenValuesJs) + kGivenById,
      {{on, {V(calls::kGet), V("value")}, "string:v"},
       {on, {V(calls::kPut), V("value"), V(Json::array({"w"})), V(none)}, "undefined"},
       {on, {V(calls::kGetOrCall), V("value")}, "string:w"},
       {on, {V(calls::kGetOrCall), V("getAttribute"), V(Json::array({"id"})), V(none)}, "string:on"},
       {on, {V(calls::kCall), V("getAttribute"), V(Json::array({"value"})), V(none)}, "string:v"},
       {on, {V(calls::kGet), V("getAttribute")}, "function"},
       {on, {V(calls::kGetOrCall), V("")}, "#on"},
       {on,
        {V(calls::kCall), V("contains"), V(Json::array({nullptr})), V(Json::parse(R"([[0, "pw1"]])"))},
        "boolean:true"},
       {on,
        {V(calls::kCall), V("contains"), V(Json::array({nullptr})), V(Json::parse("[[0, 0]]")),
         Object("document.body")},
        "boolean:false"},
       {"document.getElementById('list').children", {V(calls::kGetOrCall), V(""), V(Json::array({1})), V(none)}, "#LI"},
       {"document.getElementById('box')", {V(calls::kGetOrCall), V("children"), V(Json::array({2})), V(none)}, "#link"},
       {"document.getElementById('box')", {V(calls::kGetOrCall), V("nothing")}, "undefined"}});
}

TEST_F(RealEnginePageScripts, GivenValues) {
  // page_member.js's table of kinds and tags is ThePageMemberScriptAnswersEachKindAndTag
  // (page_world_engine_test.cpp); given_values.js on its own here.
  Gives(scripts::kElementIdJs, "", "document.getElementById('p1')", {});  // pw1
  // Objects cannot be part of the JSON in `given`, so they come as arguments of their own after it
  // and are gathered into `values` here.
  const char* unit = "(given, holes, ...values) => givenValues(given, holes, values, byId)";
  const std::string given = Given("givenValues", scripts::kGivenValuesJs);
  // A hole is a path into `given` with its filling as the last item. `[1, 1, 0, 0]` goes to item
  // 1, its item 1, its item 0 and puts value 0 there, the NaN; `[0, 1]` puts value 1, the
  // document, at the top level's item 0. A filling that is a text names an element, which without
  // `byId` leaves the null in place.
  Expect(unit, given + "const byId = null;\n",
         {{"window", {}, "[]"},
          {"window", {V(Json::array({1, "a", nullptr})), V(Json::array())}, "[number:1,string:a,null]"},
          {"window",
           {V(Json::parse(R"([null, [true, [null]], null])")), V(Json::parse("[[0, 1], [1, 1, 0, 0], [2, 2]]")),
            Object("NaN"), Object("document"), Object("Infinity")},
           "[document,[boolean:true,[number:NaN]],number:Infinity]"},
          {"window", {V(Json::array({nullptr})), V(Json::parse(R"([[0, "pw1"]])"))}, "[null]"}});
  // With byId, an element's identifier is its element.
  Expect(unit, given + kGivenById,
         {{"window", {V(Json::array({nullptr})), V(Json::parse(R"([[0, "pw1"]])"))}, "[#p1]"}});
}

// The answer has one pair for each item of the list, an identifier and its chain, and items that
// are no elements get a pair of empty texts so that positions still match. `box` is `pw2` in the
// last pair because the chain of `p1` had already named it.
TEST_F(RealEnginePageScripts, FoundNames) {
  const std::string given =
      kGivenElementId + Given("elementChain", WithStatements(scripts::kElementChainJs, kGivenElementId));
  Expect(scripts::kFoundNamesJs, given,
         {{"[document.getElementById('p1'), 'text', null, document.getElementById('box')]",
           {},
           R"(string:[["pw1","[\"pw2\",\"pw1\"]"],["",""],["",""],["pw2","[\"pw2\"]"]])"},
          {"[]", {}, "string:[]"}});
}

TEST_F(RealEnginePageScripts, SearchCall) {
  // The units are nested from the inside out: `foundNames` has `elementId` and `elementChain` in
  // its body, and `elementChain` has its own `elementId` in turn. Each unit then brings what it
  // calls, wherever it is placed.
  const std::string names = Given(
      "foundNames", WithStatements(scripts::kFoundNamesJs,
                                   kGivenElementId + Given("elementChain",
                                                           WithStatements(scripts::kElementChainJs, kGivenElementId))));
  // A found-elements helper that names one element, and no more.
  const std::string helper = "function(list) { return list.length === 1 ? 'named ' + list[0].id : null; }";
  // `key` and `search` become constants of the script, and `Json(key).dump()` makes the key a
  // quoted literal. `found` is either the text of a helper function or `null`, which tells the
  // script that none was sent.
  const auto with = [&](const char* search, const char* key, const std::string& found) {
    return Given("search", search) + Given("key", Json(key).dump()) + Given("found", found) + names;
  };
  struct SearchCase {
    const char* key;
    std::string found;
    std::vector<Json> args;
    std::string gives;
  } cases[] = {
      // No helper: the array with its elements' names.
      {"", "null", {V("p"), V(false)}, R"([#p1,#p2] [["pw1","[\"pw2\",\"pw1\"]"],["pw3","[\"pw2\",\"pw3\"]"]])"},
      // Not kept and not given: the tag NoHelper, before the search.
      {"keptSearch", "null", {V("p"), V(true)}, "string:" + Mark(calls::kTagNoHelper)},
      // Given: made, kept, and naming the one element.
      {"keptSearch", helper, {V("p"), V(true)}, "string:" + Mark(calls::kTagSearched) + "named p1"},
      // Kept: named without its text; where it cannot name them, the array.
      {"keptSearch", "null", {V("p"), V(true)}, "string:" + Mark(calls::kTagSearched) + "named p1"},
      {"keptSearch",
       "null",
       {V("p"), V(false)},
       R"([#p1,#p2] [["pw1","[\"pw2\",\"pw1\"]"],["pw3","[\"pw2\",\"pw3\"]"]])"},
      {"keptSearch",
       "null",
       {V("li"), V(false)},
       "[#LI,#LI,#LI] " +
           std::string(R"([["pw4","[\"pw5\",\"pw4\"]"],["pw6","[\"pw5\",\"pw6\"]"],["pw7","[\"pw5\",\"pw7\"]"]])")},
  };
  // The cases build on each other: the helper kept in the third answers the fourth, which sends
  // none. Identifiers go on as well: the first case used `pw1` to `pw3`, the answers by helper
  // used none, so the list items start at `pw4`, with their parent as `pw5`.
  for (const SearchCase& c : cases)
    EXPECT_EQ(Gives(scripts::kSearchCallJs, with(scripts::kCssSearchJs, c.key, c.found), "document", c.args), c.gives)
        << c.key << " " << Json(c.args).dump();
  // The helper is kept as a function on the window, which is why later calls can do without its
  // text.
  EXPECT_EQ(Text("typeof window.keptSearch"), "function");
  // An XPath search's number is itself.
  EXPECT_EQ(Gives(scripts::kSearchCallJs, with(scripts::kXpathSearchJs, "keptSearch", "null"), "document",
                  {V("count(//p)"), V(false)}),
            "number:2");
}

// A helper sent once is kept on the window under `key`, and later calls run it with their own
// `this` and arguments. A kept helper is not replaced when another text comes under the same key,
// so a helper whose text changes needs a new key.
TEST_F(RealEnginePageScripts, KeptCall) {
  const auto with = [](const char* helper) {
    return Given("key", "'keptHelper'") + Given("helper", helper) + Given("missing", "'missing'");
  };
  const char* helper = "function(a, b) { return this.id + ':' + a + b; }";
  struct KeptCase {
    const char* helper;
    const char* before;  // what the page does first
    const char* gives;
  } cases[] = {
      {"null", "", "string:missing"}, {helper, "", "string:p1:ab"},
      {"null", "", "string:p1:ab"},   {"null", "window.keptHelper = 5", "string:missing"},
      {helper, "", "string:p1:ab"},   {"function() { return 'other'; }", "", "string:p1:ab"},  // the kept one answers
  };
  for (const KeptCase& c : cases) {
    // The page can overwrite the kept value. Something that is no function counts as missing, and
    // the next call that sends the helper puts it back.
    if (*c.before) page_->Evaluate(c.before);
    EXPECT_EQ(Gives(scripts::kKeptCallJs, with(c.helper), "document.getElementById('p1')", {V("a"), V("b")}), c.gives)
        << c.helper << " " << c.before;
  }
  // Scripts of the page that go through the keys of the window must not come across the helper.
  EXPECT_EQ(Text("String(Object.keys(window).includes('keptHelper'))"), "false");  // not enumerable
}

TEST_F(RealEnginePageScripts, KeepOnWindowAndFoundBatch) {
  const std::string keep = Given("keep", browser::scripts::kKeepOnWindowJs);
  // Seventeen values of one name: keys from 1, the first let go.
  for (int i = 1; i <= 17; ++i)
    EXPECT_EQ(Gives("(n, v) => keep(n, v)", keep, "window",
                    {V(calls::kNameFoundLists), V(Object("[...document.querySelectorAll('p, li')]"))}),
              "number:" + std::to_string(i));
  // Sixteen values are kept for a name. The seventeenth pushes out the oldest, key 1, and keys are
  // not used again, so an old key finds nothing and never a newer list.
  EXPECT_EQ(Text(std::string("String([...window.") + calls::kNameFoundLists + ".map.keys()])"),
            "2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
  EXPECT_EQ(Text(std::string("String(Object.keys(window).includes('") + calls::kNameFoundLists + "'))"), "false");
  // A helper kept on the window names a part of a kept list; one that cannot, lets the list go.
  page_->Evaluate(
      "window.batchHelper = function(l, from, key, count) { return l.slice(from, from + count).map(e => e.id || "
      "e.textContent).join(); }; window.failingHelper = function() { return 'null'; };");
  // The arguments are the helper's name, the key of the list, the first index and the count. List
  // 17 holds p1, p2 and the three list items, so 3 from index 1 gives `p2,a,b`. Key 1 was pushed
  // out above. The last case asks the working helper about list 17 again and gets null, because
  // the failure before it let the list go.
  Expect(scripts::kFoundBatchJs, "",
         {{"document", {V("batchHelper"), V(17), V(1), V(3)}, "string:p2,a,b"},
          {"document", {V("batchHelper"), V(1), V(0), V(1)}, "null"},
          {"document", {V("nothing"), V(17), V(0), V(1)}, "null"},
          {"document", {V("failingHelper"), V(17), V(0), V(1)}, "null"},
          {"document", {V("batchHelper"), V(17), V(0), V(1)}, "null"}});
}

TEST_F(RealEnginePageScripts, TextChunksAndChunkReader) {
  // `answer` stands in for the script whose result is sent. It makes a text of any length from a
  // count, a piece and an optional start.
  const std::string given = Given("answer", "function(n, c, before) { return (before || '') + c.repeat(n); }") +
                            Given("keepOnWindow", browser::scripts::kKeepOnWindowJs);
  // The expected offsets are written out for these limits. If a limit changes, the test stops here
  // and does not report a row of wrong offsets.
  ASSERT_EQ(calls::kLimitWhole, 262144u);  // the numbers below
  ASSERT_EQ(calls::kLimitChunk, 49152u);
  const std::string lead = calls::kLeadChunks;
  // A text as describe gives it: its first units (`shown`, UTF-8) and its length.
  const auto described = [](const std::string& shown, std::size_t length) {
    return "string:" + shown + "..." + std::to_string(length);
  };
  const std::string xs(400, 'x');
  const auto upTo400 = [&](const std::string& text) { return text.substr(0, 400); };
  // The 173 pairs are 346 units, and with the 53 before them 399. The 400th unit would be the
  // first half of a pair, so `describe` stops at 399.
  std::string emojis;  // as many pairs as follow the 53 units before them within 400
  for (int i = 0; i < 173; ++i) emojis += "\xF0\x9F\x98\x80";
  // A text of up to 262144 units goes whole. One unit more and the answer is the lead, a key, the
  // end of each chunk and the first chunk; the ends up to the colon take 42 characters. In the
  // last case the `x` puts every pair at an odd index, so the first chunk ends at 49151. A short
  // text starting with `\x02` is sent with key 0 and its length. Its literal is split because
  // `\x02a` would read as one escape.
  Expect(browser::scripts::kTextChunksJs, given,
         {{"window", {V(3), V("x")}, "string:xxx"},
          {"window", {V(0), V("x")}, "string:"},
          {"window",
           {V(1), V("a"), V("\x02")},
           "string:" + lead +
               "0:2:\x02"
               "a"},
          {"window", {V(262144), V("x")}, described(xs, 262144)},
          {"window",
           {V(262145), V("x")},
           described(upTo400(lead + "1:49152,98304,147456,196608,245760,262145:" + xs), lead.size() + 42 + 49152)},
          // A chunk ends before a surrogate pair it would part.
          {"window",
           {V(131072), V("\xF0\x9F\x98\x80"), V("x")},
           described(lead + "2:49151,98303,147455,196607,245759,262145:x" + emojis, lead.size() + 42 + 49151)}});
  // The arguments are the key and the chunk's index. Chunk 0 came with the answer, so 1 to 5 are
  // left to read, and the last has 262145 - 245760 = 16385 units. Asking for chunk 6 gives null
  // and lets nothing go, but reading chunk 5 does, so chunk 1 is gone afterwards.
  Expect(browser::scripts::kChunkReaderJs, "",
         {{"window", {V(1), V(1)}, described(xs, 49152)},
          {"window", {V(1), V(6)}, "null"},
          {"window", {V(1), V(5)}, described(xs, 16385)},  // the last: the text is let go
          {"window", {V(1), V(1)}, "null"},
          {"window", {V(9), V(1)}, "null"}});
  // Reading the last chunk of the second text lets that one go too, which the next check needs to
  // find no text kept.
  EXPECT_EQ(Gives(browser::scripts::kChunkReaderJs, "", "window", {V(2), V(5)}).substr(0, 7), "string:");
  EXPECT_EQ(Text(std::string("String([...window.") + calls::kNameChunks + ".map.keys()])"), "");
}

// The element nodes' scripts (host/browsers/*.js), with what the host gives them.
namespace elements = host::elements;
namespace hostScripts = host::scripts;

TEST_F(RealEnginePageScripts, IdTextAndElementProperty) {
  Expect(hostScripts::kIdTextJs, "",
         {{"window", {Object("document.getElementById('p1')")}, "string:p1"},
          {"window", {Object("document.querySelector('li')")}, "string:"},
          // A form's "id" is its control named "id": its attribute then.
          {"window", {Object("document.getElementById('form')")}, "string:form"}});
  for (const char* id : {"p1", "form"})  // pw1, pw2
    Gives(scripts::kElementIdJs, "", (std::string("document.getElementById('") + id + "')").c_str(), {});
  // An empty text and null are different answers: `p1` has no name, so `nameStr` is empty, while
  // null means the helper gives no text for that property. An identifier without an element gets
  // the tag `kTagGone`, so it cannot be mistaken for either.
  Expect(elements::PropertyHelper().text, "",
         {{"document", {V("pw1"), V("idStr")}, "string:p1"},
          {"document", {V("pw1"), V("className")}, "string:c"},
          {"document", {V("pw1"), V("nameStr")}, "string:"},
          {"document", {V("pw1"), V("nodeType")}, "null"},
          {"document", {V("pw2"), V("idStr")}, "string:form"},
          {"document", {V("pw9"), V("idStr")}, "string:" + Mark(calls::kTagGone)}});
}

TEST_F(RealEnginePageScripts, PlainTitle) {
  const std::string unit = hostScripts::kPlainTitleJs;
  EXPECT_EQ(Gives(unit, "", "window", {}), "string:Scripts");
  page_->Evaluate("document.title = 'Another'");
  EXPECT_EQ(Gives(unit, "", "window", {}), "string:Another");
  // The property on the document itself hides the one it inherits. The script then answers null
  // and not `its own`, which leaves the caller to read such a title in another way.
  page_->Evaluate("Object.defineProperty(document, 'title', {get() { return 'its own'; }})");
  EXPECT_EQ(Gives(unit, "", "window", {}), "null");  // a title of the page's own
}

TEST_F(RealEnginePageScripts, ElementAtPointAndElementPlace) {
  // The centre of each element, in the page's viewport: the element there (a frame's where its
  // document has none of its body's elements there).
  for (const char* id : {"p1", "link", "on", "frame"}) {
    const std::string centre = Text(std::string("(() => { const r = document.getElementById('") + id +
                                    "').getBoundingClientRect(); return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()");
    // The page gives the centre as one text, `x,y`, which is split at the comma.
    const double x = std::stod(centre.substr(0, centre.find(','))), y = std::stod(centre.substr(centre.find(',') + 1));
    EXPECT_EQ(Gives(hostScripts::kElementAtPointJs, "", "window", {V(x), V(y)}), std::string("#") + id) << id;
  }
  // An element of the frame's document: found through the frame.
  const Json inFrame = Json::parse(Text(
      "(() => { const f = document.getElementById('frame'), r = f.getBoundingClientRect(), i = "
      "f.contentDocument.getElementById('inner').getBoundingClientRect(); return JSON.stringify([r.left + f.clientLeft "
      "+ i.left + i.width / 2, r.top + f.clientTop + i.top + i.height / 2]); })()"));
  // The expected point adds the frame's `clientLeft` and `clientTop`, since the frame's document
  // starts inside its border. Without them the point would be off by the width of the border.
  EXPECT_EQ(Gives(hostScripts::kElementAtPointJs, "", "window", {inFrame[0], inFrame[1]}), "#inner");
  EXPECT_EQ(Gives(hostScripts::kElementAtPointJs, "", "window", {V(-5), V(-5)}), "null");
  // An element's place: its rectangle; in a frame, moved by the frame's place and border.
  const std::string place = Gives(hostScripts::kElementPlaceJs, "", "document.getElementById('on')", {V(true)});
  // Both sides are written by `JSON.stringify` in the page, so fractions of a pixel come out alike
  // and the texts can be compared as they are. The argument true also moves the focus to the
  // element, checked next.
  EXPECT_EQ(place, "string:" + Text("JSON.stringify((r => [r.left, r.top, r.width, r.height])(document.getElementById('on').getBoundingClientRect()))"));
  EXPECT_EQ(Text("document.activeElement.id"), "on");  // focused
  const std::string inner = Gives(hostScripts::kElementPlaceJs, "",
                                  "document.getElementById('frame').contentDocument.getElementById('inner')", {V(false)});
  EXPECT_EQ(inner, "string:" + Text("(() => { const f = document.getElementById('frame'), r = f.getBoundingClientRect(), "
                                    "i = f.contentDocument.getElementById('inner').getBoundingClientRect(); return "
                                    "JSON.stringify([r.left + f.clientLeft + i.left, r.top + f.clientTop + i.top, i.width, i.height]); })()"));
}

TEST_F(RealEnginePageScripts, LevelReadAndChecksRead) {
  // Cuts the answer down to the fields that do not depend on how many identifiers were given. An
  // answer that is no text comes back as its description, and the text `null` as a JSON null, so
  // both differ from an empty level.
  const auto level = [&](const char* on, bool deep) {
    const std::string text = Gives(elements::LevelHelper(), "", on, {V(deep)});
    if (text.rfind("string:", 0) != 0) return Json(text);
    const Json items = Json::parse(text.substr(7));
    if (!items.is_array()) return items;
    Json shown = Json::array();  // each item's type, its id or name, index among the type and children
    for (const Json& item : items) shown.push_back(Json::array({item[1], item[2], item[3], item[7]}));
    return shown;
  };
  // The index counts elements of the same type and not all siblings: the link comes third but is
  // 0, the first `Link`. The children are null in a shallow read and a list in a deep one, empty
  // where there are none.
  EXPECT_EQ(level("document.getElementById('box')", false),
            Json::parse(R"([["Panel","p1",0,null],["Panel","p2",1,null],["Link","link",0,null]])"));
  EXPECT_EQ(level("document.getElementById('list')", true),
            Json::parse(R"([["ListItem","",0,[]],["ListItem","",1,[]],["ListItem","",2,[]]])"));
  // The level of a frame is what is in its document's body, not the children of the frame's
  // element.
  EXPECT_EQ(level("document.getElementById('frame')", false), Json::parse(R"([["Panel","inner",0,null]])"));
  EXPECT_EQ(level("document.getElementById('form')", false), Json::parse(R"([["Textbox","id",0,null]])"));
  EXPECT_EQ(level("document.createElement('div')", false), Json());  // not in its document: the text null
  // What the checks read: the tag, the text properties alt, href, src and type, the snapshot (the
  // identifiers go on from those the level reads gave).
  const std::string href = Text("document.getElementById('link').href"), src = Text("document.getElementById('image').src");
  // The identifiers show what was named before: `box` was read first, so its three children are
  // `pw1` to `pw3`. The list items, the frame's `inner` and the form's input took `pw4` to `pw8`,
  // which makes the image `pw9`. `href` and `src` are read from the page because there they are
  // resolved against its address.
  const std::string read = Gives(elements::ChecksReadHelper(), "", "document.getElementById('box')", {});
  EXPECT_EQ(read, "string:" + Json::parse(R"([["pw1","P",{},0],["pw2","P",{},0],["pw3","A",{"href":")" + href +
                                          R"(","type":""},[0,null,null]]])").dump());
  EXPECT_EQ(Gives(elements::ChecksReadHelper(), "", "document.getElementById('pictures')", {}),
            "string:" + Json::parse(R"([["pw9","IMG",{"alt":"an image","src":")" + src + R"("},[null,"3",null]]])").dump());
}

TEST_F(RealEnginePageScripts, ElementSearch) {
  const auto search = [&](const char* property, const char* text, const char* tag) {
    // The property, text and tag are dumped as JSON so that each becomes a quoted literal in the
    // expression, whatever characters it has.
    const std::string answer = Text(elements::SearchExpression(
        "document", Json(property).dump() + ", " + Json(text).dump() + ", " + Json(tag).dump() + ", 10"));
    const Json parsed = Json::parse(answer);
    Json found = Json::array();  // each candidate's chain as types and ids or names
    for (const Json& chain : parsed["found"]) {
      std::string names;
      // Joins one chain to a text, outermost element first, as in `Panel:box/Panel:p1`. An element
      // without an id or name leaves nothing after its colon.
      for (const Json& link : chain) names += (names.empty() ? "" : "/") + link[1].get<std::string>() + ":" + link[2].get<std::string>();
      found.push_back(names);
    }
    return Json::array({parsed["complete"], found});
  };
  EXPECT_EQ(search("idStr", "p1", ""), Json::parse(R"([true, ["Panel:box/Panel:p1"]])"));
  // Case does not matter, and `?` stands for exactly one character: `P?` finds `p1` and `p2` but
  // not `pictures`. The tag narrows the search further, so `P*` with the tag `A` finds nothing. A
  // search that ran to its end is `complete` even without a match.
  EXPECT_EQ(search("idStr", "P?", ""), Json::parse(R"([true, ["Panel:box/Panel:p1", "Panel:box/Panel:p2"]])"));
  EXPECT_EQ(search("idStr", "P*", "A"), Json::parse(R"([true, []])"));
  EXPECT_EQ(search("tagName", "li", ""), Json::parse(R"([true, ["List:list/ListItem:", "List:list/ListItem:", "List:list/ListItem:"]])"));
  EXPECT_EQ(search("idStr", "inner", ""), Json::parse(R"([true, ["Frame:frame/Panel:inner"]])"));
  EXPECT_EQ(search("idStr", "nothing", ""), Json::parse(R"([true, []])"));
}

TEST_F(RealEnginePageScripts, FoundIdsAndFoundChains) {
  // `t`, `base` and `dir` are taken out before the comparison, so the tables hold only what the
  // list itself decides.
  const auto ids = [&](const char* list) {
    const std::string text = Gives(elements::FoundHelper(), "", "document", {Object(list)});
    if (text.rfind("string:{", 0) != 0) return Json(text);
    Json answer = Json::parse(text.substr(7));
    answer.erase("t");  // the page's clock
    answer.erase("base");
    answer.erase("dir");
    return answer;
  };
  // Properties that are empty are left out: `p2` has no class and gives its id alone. `ids`,
  // `inner` and `properties` run in parallel, one entry for each element.
  EXPECT_EQ(ids("[...document.querySelectorAll('#box p')]"),
            Json::parse(R"({"changes":0,"ids":[1,2],"inner":["one","two"],"content":1,"properties":[{"id":"p1","className":"c"},{"id":"p2"}]})"));
  EXPECT_EQ(ids("[document.getElementById('link')]"),
            Json::parse(R"({"changes":0,"ids":[3],"inner":["Link"],"content":1,"properties":[{"href":["#x"],"id":"link"}]})"));
  // One element without a test object makes the whole answer null, not just its entry, while an
  // empty list is a proper answer with empty columns.
  EXPECT_EQ(ids("[document.getElementById('p1'), document.head]"), Json("null"));  // no test object
  EXPECT_EQ(ids("[]"), Json::parse(R"({"changes":0,"ids":[],"inner":[],"content":1,"properties":[]})"));
  const std::string chains = Gives(elements::ChainHelper(), "", "document", {Object("[document.getElementById('p2')]")});
  ASSERT_EQ(chains.rfind("string:", 0), 0u);
  const Json found = Json::parse(chains.substr(7));
  EXPECT_EQ(found["changes"], 0);
  ASSERT_EQ(found["found"].size(), 1u);
  // Each entry of `found` is a pair: the chain from the outermost element to the found one, and
  // the texts read along with it.
  const Json& chain = found["found"][0][0];
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0][1], "Panel");
  EXPECT_EQ(chain[0][2], "box");
  EXPECT_EQ(chain[1][2], "p2");
  EXPECT_EQ(found["found"][0][1], Json::parse(R"({"innerText":"two","textContent":"two"})"));
  EXPECT_EQ(Gives(elements::ChainHelper(), "", "document", {Object("[document.head]")}), "null");
}

TEST_F(RealEnginePageScripts, ElementMemberAndElementFound) {
  for (const char* id : {"on", "box"})  // pw1, pw2
    Gives(scripts::kElementIdJs, "", (std::string("document.getElementById('") + id + "')").c_str(), {});
  // The helper is used as it is, with nothing given, so it has to bring all the units it calls.
  const std::string member = elements::MemberHelper().text;
  const auto tagged = [](char tag, const std::string& text = "") { return "string:" + Mark(tag) + text; };
  const Json none = Json::array();
  // Texts are tagged, so a value of the page cannot be confused with the tags for a gone element,
  // an unknown member or a method. Numbers and Booleans need no tag and come as they are. A put
  // answers with the value after it, here `w`, and `focus` is reported as a method and not handed
  // over as a function.
  Expect(member, "",
         {{"document", {V("pw9"), V(calls::kGet), V("value"), V(none), V(none)}, tagged(calls::kTagGone)},
          {"document", {V("pw1"), V(calls::kGet), V("nothing"), V(none), V(none)}, tagged(calls::kTagUnknown)},
          {"document", {V("pw1"), V(calls::kResolve), V("VALUE"), V(none), V(none)}, tagged(calls::kTagText, "value")},
          {"document", {V("pw1"), V(calls::kGet), V("value"), V(none), V(none)}, tagged(calls::kTagText, "v")},
          {"document",
           {V("pw1"), V(calls::kPut), V("value"), V(Json::array({"w"})), V(none)},
           tagged(calls::kTagText, "w")},
          {"document", {V("pw1"), V(calls::kGet), V("focus"), V(none), V(none)}, tagged(calls::kTagMethod)},
          {"document",
           {V("pw1"), V(calls::kGetOrCall), V("getAttribute"), V(Json::array({"id"})), V(none)},
           tagged(calls::kTagText, "on")},
          {"document", {V("pw1"), V(calls::kGet), V("tabIndex"), V(none), V(none)}, "number:0"},
          {"document",
           {V("pw1"), V(calls::kCall), V("contains"), V(Json::array({nullptr})), V(Json::parse(R"([[0, "pw1"]])"))},
           "boolean:true"}});
  // An element that has a test object comes back as the tag `kTagFound` and a JSON object
  // describing it. Other objects, such as the document in the next check, are returned themselves.
  const std::string found =
      Gives(member, "", "document", {V("pw2"), V(calls::kGet), V("firstElementChild"), V(none), V(none)});
  EXPECT_EQ(found.rfind(tagged(calls::kTagFound, "{"), 0), 0u) << found;
  EXPECT_EQ(Gives(member, "", "document", {V("pw2"), V(calls::kGet), V("ownerDocument"), V(none), V(none)}),
            "document");
  // element_found.js: an element with a test object, one without.
  EXPECT_EQ(Gives(elements::FoundElementHelper().text, "", "document.getElementById('p1')", {}).rfind(tagged(calls::kTagFound, "{"), 0), 0u);
  EXPECT_EQ(Gives(elements::FoundElementHelper().text, "", "document.head", {}), "null");
}

TEST_F(RealEnginePageScripts, ChooseItem) {
  Gives(scripts::kElementIdJs, "", "document.getElementById('sel')", {});  // pw1
  // The listeners write to a list on the page that is never cleared, so each case sees all events
  // since the first.
  page_->Evaluate("window.seen = []; for (const k of ['input', 'change']) document.getElementById('sel')"
                  ".addEventListener(k, () => seen.push(k));");
  struct ChoiceCase {
    std::vector<Json> args;
    const char* gives;
    const char* selected;  // the select's index after
    const char* events;    // the events seen since the first case
  } cases[] = {
      {{V("pw1"), V(0)}, "boolean:true", "0", "input,change"},
      {{V("pw1"), V(0)}, "boolean:true", "0", "input,change"},  // selected already: no events
      {{V("pw1"), V(2)}, "boolean:false", "0", "input,change"},  // in a disabled group
      {{V("pw1"), V(9)}, "boolean:false", "0", "input,change"},  // no such option
      {{V("pw1"), V(1)}, "boolean:true", "1", "input,change,input,change"},
  };
  // The page starts with option 1 selected, so choosing 0 is a real change. Selection and events
  // are both checked after every case, which shows that a refused choice changes neither.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(Gives(hostScripts::kChooseItemJs, kGivenById, "window", c.args), c.gives) << Json(c.args).dump();
    EXPECT_EQ(Text("String(document.getElementById('sel').selectedIndex)"), c.selected);
    EXPECT_EQ(Text("seen.join()"), c.events);
  }
  // A missing option gives false, but a missing element throws, so the caller can tell the two
  // apart.
  EXPECT_THROW(Gives(hostScripts::kChooseItemJs, kGivenById, "window", {V("pw9"), V(0)}), BrowserError);  // gone
}

TEST_F(RealEnginePageScripts, FoundTogether) {
  // The head gets `pw3` like any element: having an identifier does not mean having a test object,
  // which the fourth check below relies on.
  for (const char* on : {"document.getElementById('p1')", "document.getElementById('p2')", "document.head"})
    Gives(scripts::kElementIdJs, "", on, {});  // pw1, pw2, pw3
  // The number of elements the answer places, and the identifier of the first one's own link.
  const auto placed = [&](const char* ids) {
    const std::string text = Text(elements::FoundTogetherExpression(ids));
    if (text == "null") return std::string("null");
    const Json found = Json::parse(text)["found"];
    const Json& last = found[0][0].back();
    return std::to_string(found.size()) + " " + (last.is_array() ? last[0].get<std::string>() : last.get<std::string>());
  };
  // The first element decides: if it is gone the answer is null, even though `pw1` after it could
  // be placed. A later one that is gone is skipped.
  EXPECT_EQ(placed(R"(["pw1", "pw2"])"), "2 pw1");
  EXPECT_EQ(placed(R"(["pw2"])"), "1 pw2");
  EXPECT_EQ(placed(R"(["pw1", "pw9"])"), "1 pw1");  // one gone: the others
  EXPECT_EQ(placed(R"(["pw1", "pw3"])"), "1 pw1");  // one without a test object: the first alone
  EXPECT_EQ(placed(R"(["pw9", "pw1"])"), "null");   // the first gone
}

TEST_F(RealEnginePageScripts, TitleAndLevel) {
  const auto read = [&](const char* on) {
    // Runs as a plain expression and not through `Gives`, so the helper has none of the usual
    // statements before it and must work by itself.
    return Text("(" + elements::TitleAndLevelHelper() + ").call(" + on + ", false)");
  };
  const std::string box = read("document.getElementById('box')");
  // The answer is the title as JSON, a line feed and the level as JSON. JSON escapes line feeds
  // inside a text, so the first one in the answer always ends the title.
  EXPECT_EQ(box.substr(0, box.find('\n')), "\"Scripts\"");
  EXPECT_EQ(Json::parse(box.substr(box.find('\n') + 1)).size(), 3u);  // p1, p2, link
  // The two parts do not depend on each other: an element outside the document has no level but
  // the title is still given, and below a title of the page's own gives null while the level
  // follows.
  EXPECT_EQ(read("document.createElement('p')"), "\"Scripts\"\nnull");
  page_->Evaluate("Object.defineProperty(document, 'title', {get() { return 'its own'; }})");
  EXPECT_EQ(read("document.getElementById('list')").substr(0, 5), "null\n");
}

}  // namespace
}  // namespace pw::browser
