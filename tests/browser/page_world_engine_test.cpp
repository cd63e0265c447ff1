// What a page's own scripts define reaches a test script (browser/page_side/page_world.h), on the
// real engine (run by the CTest test "browser_engine" only): a page's functions, globals and
// expandos are read, written and called in the page's own world, with the script's arguments, and
// their answers come back as any read's; what the engine defines stays the engine's; a call into
// the page's world ends what the host kept; and every item of a live collection that the page
// re-renders is an element with the page's value.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "browser/page_side/dom_object.h"
#include "browser/page_side/page_side_scripts.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/safearray.h"
#include "tests/browser/dispatch_call.h"
#include "tests/browser/engine_suite.h"
#include "tests/support/engine_tests.h"
#include "tests/support/scratch_dir.h"

namespace pw::host {
namespace {

using browser::Json;
using pw::test::EngineTestsWanted;

// The page: the application's own functions, state and an expando, as a test engineer meets them.
constexpr const char* kApp = R"(<!DOCTYPE html>
<html><head><title>App</title></head><body>
<input id="q" value="v"><input id="r" value="w"><p id="out">none</p>
<script>
  window.hello = function() { return 42; };
  window.add = function(a, b) { return a + b; };
  window.appState = {user: 'ann', items: [1, 2, 3]};
  window.findIt = function() { return document.getElementById('q'); };
  window.setTitleTo = function(t) { document.title = t; return true; };
  window.pair = function() { return [document.getElementById('q'), 7]; };
  window.info = function() { return {name: 'n', el: document.getElementById('r'), nothing: null}; };
  window.fail = function() { throw new Error('The page says no'); };
  window.failText = function() { throw 'a plain text'; };
  window.sum = function(list) { let s = 0; for (const x of list) s += x; return s; };
  window.describe = function(x) {
    if (x === undefined) return 'undefined';
    if (x === null) return 'null';
    if (Array.isArray(x)) return '[' + x.map(describe).join(',') + ']';
    if (x && x.nodeType === 1) return x.tagName + '#' + x.id;
    if (x === window) return 'window';
    return typeof x + ':' + x;
  };
  window.setValues = function(v) { for (const e of document.getElementsByTagName('input')) e.value = v; return 1; };
  const q = document.getElementById('q');
  q.myProp = 'mine';
  q.twice = function(n) { return n * 2 + this.value; };
  q.self = function() { return this; };
  // Members of the engine's with the same names: a script gets the engine's.
  Object.defineProperty(q, 'title', {value: 'the page title'});
  q.focus = function() { return 'the page focus'; };
  window.getComputedStyle = function() { return 'the page style'; };
</script></body></html>)";

IDispatch* AsScriptNode(TSysNode* node) { return static_cast<IpwScriptSysNode*>(node); }

class RealEnginePageWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test browser_engine";
    TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<TestHost>(options);
  }
  void Open(const std::string& file, const std::string& text, const std::string& fragment = {}) {
    std::ofstream(dir_.Utf8File(file)) << text;
    tested_ = host_->Browsers().Launch(BrowserKind::InternetExplorer,
                                       "file://" + dir_.Utf8File(file) + (fragment.empty() ? "" : "#" + fragment));
    document_ = host_->Browsers().Document(*tested_);
    host_->RuntimeObjects().Register(u"page", AsScriptNode(tested_->node.Get()));
    host_->RuntimeObjects().Register(u"doc", document_.Get());
    host_->RuntimeObjects().Register(u"out", static_cast<IDispatch*>(out_.Get()));
    // The test object of #q, as a search that names test objects answers it.
    const auto found = test::InvokeId(document_.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                                      {OleVariant(u"#q"), OleVariant(true), OleVariant(true)});
    ASSERT_EQ(found.hr, S_OK) << found.error;
    if (found.value.Get().vt != VT_DISPATCH) return;  // a page without it
    testObject_ = ComPtr<IDispatch>(found.value.Get().pdispVal);
    host_->RuntimeObjects().Register(u"qTest", testObject_.Get());
  }
  // Runs a script; the texts it wrote, or its error.
  std::vector<std::string> Run(const std::string& script) {
    ScriptEngine engine(host_->RuntimeObjects());
    ScriptError error;
    out_->texts.clear();
    if (!engine.Run("page_world.js", script, error)) return {"error: " + error.Text()};
    return out_->Utf8Texts();
  }
  std::string PageText(const std::string& expression) {
    return tested_->page->Evaluate(expression).object.value("value", std::string());
  }

  test::ScratchDir dir_;
  std::unique_ptr<TestHost> host_;
  std::shared_ptr<TestedBrowser> tested_;
  ComPtr<IDispatch> document_;
  ComPtr<IDispatch> testObject_;
  ComPtr<test::TScriptOutput> out_ = MakeObject<test::TScriptOutput>();
};

// The issue's table: each read a script makes of what the page defines answers what the page's own
// scripts get, through a page object (the window, the document's element) and a test object.
TEST_F(RealEnginePageWorld, WhatThePageDefinesAnswersAsThePagesOwnScriptsGetIt) {
  Open("app.html", kApp);
  struct Row {
    const char* script;
    const char* expected;
  } rows[] = {
      {"page.contentDocument.defaultView.hello()", "42"},
      {"win.add(2, 3)", "5"},
      {"win.appState.user", "ann"},
      {"win.appState.items.length + ' ' + win.appState.items[2]", "3 3"},
      {"win.findIt().id", "q"},
      {"win.setTitleTo('x')", "true"},
      {"doc.title", "x"},
      {"doc.getElementById('q').myProp", "mine"},
      {"qTest.myProp", "mine"},
      {"qTest.MYPROP", "mine"},
      {"qTest.twice(4)", "8v"},
      {"doc.getElementById('q').twice(5)", "10v"},
      {"win.eval('typeof hello')", "function"},
      {"win.eval('hello() + 1')", "43"},
      {"doc.getElementById('q').value + qTest.value", "vv"},
      {"typeof win.hello", "function"},
      {"win.appState.missing === undefined", "true"},
  };
  std::string script = "var win = page.contentDocument.defaultView;\n";
  for (const Row& row : rows)
    script +=
        "try { out.text = String(" + std::string(row.script) + "); } catch (e) { out.text = 'error: ' + e.message; }\n";
  const auto texts = Run(script);
  ASSERT_EQ(texts.size(), std::size(rows)) << (texts.empty() ? "" : texts[0]);
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(texts[i], rows[i].expected) << rows[i].script;
  // Written in the page's own world, as the page's scripts would write them.
  EXPECT_EQ(Run("var win = page.contentDocument.defaultView; win.appState.user = 'bob'; qTest.myProp = 'yours';"
                "doc.getElementById('q').twice = null; out.text = 'done';"),
            std::vector<std::string>{"done"});
  EXPECT_EQ(PageText("appState.user + ' ' + document.getElementById('q').myProp + ' ' + "
                     "document.getElementById('q').twice"),
            "bob yours null");
  // A name that neither world has is no member of an engine's object.
  EXPECT_EQ(
      Run("try { out.text = qTest.noSuchMember; } catch (e) { out.text = e.message; }"
          "try { out.text = page.contentDocument.defaultView.noSuchGlobal(); } catch (e) { out.text = e.message; }"),
      (std::vector<std::string>{"Object doesn't support this property or method: noSuchMember",
                                "Object doesn't support this property or method: noSuchGlobal"}));
  // Nothing of the host's is left in the page's own world.
  EXPECT_EQ(PageText("Object.getOwnPropertyNames(window).filter(n => n.startsWith('__pw')).join(',')"), "");
}

// A page function's answers (an element, an array, an object) and the arguments it takes (texts,
// numbers, Booleans, null, undefined, arrays, the page's elements as page objects and test objects,
// its window and its objects).
TEST_F(RealEnginePageWorld, PageFunctionsTakeTheScriptsArgumentsAndAnswerAsReadsDo) {
  Open("app.html", kApp);
  const auto texts = Run(R"js(
    var win = page.contentDocument.defaultView, q = doc.getElementById('q');
    var p = win.pair();
    out.text = p.length + ' ' + p[0].id + ' ' + p[0].value + ' ' + p[1];
    var i = win.info();
    out.text = i.name + ' ' + i.el.id + ' ' + i.el.value + ' ' + i.nothing;
    out.text = win.sum([1, 2, 3.5]);
    out.text = win.describe([1, 'a', true, null, undefined, [q, qTest], win]);
    out.text = win.describe(win.appState.items) + ' ' + win.describe(q) + ' ' + win.describe(qTest);
    out.text = win.add('a', null) + ' ' + win.add(true, 1) + ' ' + win.add(0.5, 0.25);
    out.text = win.findIt().isConnected + ' ' + win.findIt().tagName;
    out.text = qTest.self().ObjectType + ' ' + qTest.self().value;
  )js");
  EXPECT_EQ(texts, (std::vector<std::string>{"2 q v 7", "n r w null", "6.5",
                                             "[number:1,string:a,boolean:true,null,undefined,[INPUT#q,INPUT#q],window]",
                                             "[number:1,number:2,number:3] INPUT#q INPUT#q", "anull 2 0.75",
                                             "true INPUT", "Textbox v"}));
  // An element a page function answers through a test object is the test object a search gives.
  const auto self = test::InvokeId(testObject_.Get(), test::IdOf(testObject_.Get(), u"self"), DISPATCH_PROPERTYGET);
  ASSERT_EQ(self.hr, DISP_E_MEMBERNOTFOUND) << "a method read as a property";
  const auto called = test::InvokeId(testObject_.Get(), test::IdOf(testObject_.Get(), u"self"), DISPATCH_METHOD);
  ASSERT_EQ(called.hr, S_OK) << called.error;
  ASSERT_EQ(called.value.Get().vt, VT_DISPATCH);
  EXPECT_EQ(QueryAs<IUnknown>(called.value.Get().pdispVal).Get(), QueryAs<IUnknown>(testObject_.Get()).Get());
  // A script object that is no array nor the page's cannot go to the page: a clear error.
  EXPECT_EQ(Run("try { page.contentDocument.defaultView.describe(out); } catch (e) { out.text = e.message; }"),
            std::vector<std::string>{"Only texts, numbers, Booleans, null, arrays of them and the page's own objects "
                                     "(its elements, documents and windows, and the objects its scripts made) can be "
                                     "passed to the page"});
}

// A page function that throws gives the page's message to the script as a script error.
TEST_F(RealEnginePageWorld, APageFunctionThatThrowsGivesThePagesMessage) {
  Open("app.html", kApp);
  const auto texts = Run(R"js(
    var win = page.contentDocument.defaultView;
    try { win.fail(); out.text = 'no error'; } catch (e) { out.text = e.message; }
    try { out.text = qTest.twice(); } catch (e) { out.text = e.message; }
    try { win.failText(); out.text = 'no error'; } catch (e) { out.text = e.message; }
    out.text = win.add(1, 1);
  )js");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[0].find("The page says no"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "NaNv") << "a page function called without its argument, as the page would call it";
  EXPECT_NE(texts[2].find("a plain text"), std::string::npos) << texts[2];
  EXPECT_EQ(texts[3], "2");
}

// A call into the page's own world is an action on the page: what the host kept before it (a
// collection's window of values, the title a tree read brought) is read again after it.
TEST_F(RealEnginePageWorld, AReadRightAfterAPageFunctionReadsWhatItChanged) {
  Open("app.html", kApp);
  tested_->node->Refresh();  // a tree read: it brings the title, kept for the next reads
  const auto texts = Run(R"js(
    var win = page.contentDocument.defaultView, inputs = doc.getElementsByTagName('input');
    var before = [];
    for (var i = 0; i < inputs.length; i++) before.push(inputs[i].value);
    out.text = before.join(',') + ' ' + doc.title;
    win.setValues('z');
    win.setTitleTo('changed');
    var after = [];
    for (var i = 0; i < inputs.length; i++) after.push(inputs[i].value);
    out.text = after.join(',') + ' ' + doc.title + ' ' + qTest.value;
    qTest.myProp = 'new';
    out.text = win.eval("document.getElementById('q').myProp");
  )js");
  EXPECT_EQ(texts, (std::vector<std::string>{"v,w App", "z,z changed z", "new"}));
}

// A page whose script defines a member with the name of an engine's member: the script gets the
// engine's (an element's title and focus, the window's getComputedStyle), the page's own scripts
// the page's.
TEST_F(RealEnginePageWorld, AnEngineMemberOfTheSameNameIsTheEngines) {
  Open("app.html", kApp);
  const auto texts = Run(R"js(
    var win = page.contentDocument.defaultView, q = doc.getElementById('q');
    out.text = '[' + q.title + '][' + qTest.title + '][' + q.focus() + '][' + qTest.focus() + ']';
    out.text = typeof win.getComputedStyle(q);
    out.text = win.eval("document.getElementById('q').title + ' ' + document.getElementById('q').focus()");
  )js");
  EXPECT_EQ(texts, (std::vector<std::string>{"[][][undefined][undefined]", "object", "the page title the page focus"}));
}

// A page that re-renders its list as a framework does (every input replaced in one task, on every
// animation frame and on a timer, seeded): every item a script's loop reads is an element, and its
// value is the page's value of the input at that index.
TEST_F(RealEnginePageWorld, EveryItemOfALiveCollectionTheLoopReadsIsAnElementWithThePagesValue) {
  Open("list.html", R"(<!DOCTYPE html><html><head><title>List</title></head><body><div id="list"></div>
<script>
  let seed = +(location.hash.slice(1) || 1), round = 0;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const count = 20 + random(40);
  const render = () => {
    ++round;
    let html = '';
    for (let i = 0; i < count; ++i) html += '<input value="v' + i + ':' + round + '">';
    document.getElementById('list').innerHTML = html;
  };
  render();
  const frame = () => { render(); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  setInterval(render, 1 + random(4));
</script></body></html>)",
       "1091");
  std::mt19937 random(1091);
  std::string script =
      "var coll = doc.getElementsByTagName('input'), bad = [], reads = 0, n = coll.length;\n"
      "var members = ['value', 'tagName', 'nodeType', 'isConnected'];\n"
      "function check(i, m) {\n"
      "  try {\n"
      "    var e = coll[i], v = e[m]; ++reads;\n"
      "    if (m === 'value' && v.split(':')[0] !== 'v' + i) bad.push(i + ' ' + m + '=' + v);\n"
      "    if (m === 'tagName' && v !== 'INPUT') bad.push(i + ' ' + m + '=' + v);\n"
      "    if (m === 'nodeType' && v !== 1) bad.push(i + ' ' + m + '=' + v);\n"
      "    if (m === 'isConnected' && typeof v !== 'boolean') bad.push(i + ' ' + m + '=' + v);\n"
      "  } catch (x) { bad.push(i + ' ' + m + ': ' + x.message); }\n"
      "}\n";
  // Loops in order, from a random place, and reads at random places, with random members.
  for (int session = 0; session < 40; ++session) {
    const int member = static_cast<int>(random() % 4);
    switch (random() % 3) {
      case 0: script += "for (var i = 0; i < n; i++) check(i, members[" + std::to_string(member) + "]);\n"; break;
      case 1:
        script += "for (var i = " + std::to_string(random() % 20) +
                  "; i < n; i++) { check(i, 'value'); check(i, members[" + std::to_string(member) + "]); }\n";
        break;
      default:
        for (int k = 0; k < 20; ++k)
          script += "check(" + std::to_string(random() % 20) + ", members[" + std::to_string(random() % 4) + "]);\n";
    }
  }
  script += "out.text = reads; out.text = bad.length + ' ' + bad.slice(0, 8).join(' | ');";
  const auto texts = Run(script);
  ASSERT_EQ(texts.size(), 2u) << texts[0];
  EXPECT_GE(std::stoi(texts[0]), 800);
  EXPECT_EQ(texts[1], "0 ") << "reads that answered no element or another index's value";
}

// page_member.js and given_value.js on their own, called on the page's own window: each kind of
// call, each tag of their answers and each mark of their arguments (member_calls.txt).
TEST_F(RealEnginePageWorld, ThePageMemberScriptAnswersEachKindAndReadsEachMark) {
  namespace calls = browser::page_side::scripts::calls;
  Open("app.html", kApp);
  auto& page = *tested_->page;
  const std::string window = page.Evaluate("window").ObjectId();
  const std::string document = page.Evaluate("document").ObjectId();
  const std::string function = browser::WithStatements(
      browser::page_side::scripts::kPageMemberJs,
      std::string(calls::kCallsJs) + browser::Given("givenValue", browser::page_side::scripts::kGivenValueJs));
  const auto mark = [](char letter) { return std::string{calls::kTagMark, letter}; };
  struct Case {
    int kind;
    const char* name;
    Json given;
    Json answer;  // the answer's value (null: undefined)
  } cases[] = {
      {calls::kResolve, "HELLO", Json::array(), mark(calls::kTagText) + "hello"},
      {calls::kResolve, "nothing", Json::array(), mark(calls::kTagUnknown)},
      {calls::kGet, "hello", Json::array(), mark(calls::kTagMethod)},
      {calls::kGet, "nothing", Json::array(), mark(calls::kTagUnknown)},
      {calls::kGetOrCall, "nothing", Json::array(), mark(calls::kTagUnknown)},
      {calls::kGetOrCall, "add", Json::array({2, 3}), 5},
      {calls::kCall, "Add", Json::array({"a", "b"}), mark(calls::kTagText) + "ab"},
      {calls::kGetOrCall, "describe", Json::array({Json{{mark(calls::kMarkUndefined), 1}}}),
       mark(calls::kTagText) + "undefined"},
      {calls::kGetOrCall, "describe", Json::array({Json{{mark(calls::kMarkNumber), "-Infinity"}}}),
       mark(calls::kTagText) + "number:-Infinity"},
      {calls::kGetOrCall, "describe",
       Json::array({Json::array({1, Json::array({Json{{mark(calls::kMarkObject), 0}}, nullptr}), true})}),
       mark(calls::kTagText) + "[number:1,[object:[object HTMLDocument],null],boolean:true]"},
      {calls::kGetOrCall, "describe", Json::array({Json{{mark(calls::kMarkElement), "pw1"}}}),
       mark(calls::kTagText) + "null"},  // no element identifiers in the page's own world
      {calls::kPut, "madeByTheScript", Json::array({"made"}), nullptr},
      {calls::kGet, "madeByTheScript", Json::array(), mark(calls::kTagText) + "made"},
  };
  for (const Case& c : cases) {
    Json args = Json::array({{{"value", c.kind}}, {{"value", c.name}}, {{"value", c.given}}, {{"objectId", document}}});
    const auto r = page.CallOn(window, function, args);
    const Json value = r.object.contains("value") ? r.object["value"] : Json();
    EXPECT_EQ(value, c.answer) << c.kind << " " << c.name << " " << c.given.dump();
  }
  EXPECT_EQ(PageText("window.madeByTheScript"), "made");
  // A call of what is no function is the page's own error.
  EXPECT_THROW(
      page.CallOn(window, function,
                  Json::array({{{"value", calls::kCall}}, {{"value", "appState"}}, {{"value", Json::array()}}})),
      browser::BrowserError);
}

}  // namespace
}  // namespace pw::host
