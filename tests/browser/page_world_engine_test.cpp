// What a page's own scripts define reaches a test script (browser/page_side/page_world.h), on the
// real engine (run by the CTest test "browser_engine" only): a page's functions, globals and
// expandos are read, written and called in the page's own world, with the script's arguments, and
// their answers come back as any read's; what the engine defines stays the engine's; a call into
// the page's world ends what the host kept; and every item of a live collection that the page
// re-renders is an element with the page's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "browser/page_functions.h"
#include "browser/page_side/dom_object.h"
#include "browser/page_side/fresh_reads.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/page_side_scripts.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/kernel/clock.h"
#include "platform/automation/safearray.h"
#include "tests/browser/dispatch_call.h"
#include "tests/browser/engine_suite.h"
#include "tests/support/engine_tests.h"
#include "tests/support/scratch_dir.h"

namespace pw::host {
namespace {

using browser::Json;
constexpr std::uint64_t kFreshReadMsForTest = browser::page_side::kFreshReadMs;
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
  window.userWasHere = function() { return navigator.userActivation.hasBeenActive; };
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
    host_->Browsers().SetEngineFactory([this] {
      auto engine = browser::Browser::Launch();
      engine_ = engine.get();
      return engine;
    });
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
  std::vector<std::string> Run(const std::string& script, ScriptLimits limits = {}) {
    ScriptEngine engine(host_->RuntimeObjects(), std::move(limits));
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
  browser::Browser* engine_ = nullptr;  // the host's engine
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
  // A name the page defined costs its look-up once: later calls of it, through the same page object
  // or test object, need no look-up (the name is known on the object), and a call is one round
  // trip: the script bridge's read of the member before its call asks the page only where no read
  // or call of it showed it a function less than 50 ms of the host clock ago with no other call
  // since (fresh_reads.h). The host clock stands still here: a loop's first read asks, then one
  // call each.
  ComPtr<IDispatch> win(test::Get(document_.Get(), u"defaultView").value.Get().pdispVal);
  host_->RuntimeObjects().Register(u"win", win.Get());
  EXPECT_EQ(Run("out.text = win.add(1, 1) + qTest.twice(1);"), std::vector<std::string>{"22v"});
  const auto calls = [&] { return tested_->page->Conn().CallsSent(); };
  {
    ManualClock clock(5000);
    ScopedClock scoped(clock);
    const auto before = calls();
    EXPECT_EQ(Run("var s = 0; for (var i = 0; i < 10; i++) s += win.add(i, 1); out.text = s;"),
              std::vector<std::string>{"55"});
    EXPECT_EQ(calls() - before, 11) << "the first read, then a call each, no look-up";
    const auto then = calls();
    EXPECT_EQ(Run("var t = ''; for (var i = 0; i < 10; i++) t += qTest.twice(i); out.text = t.length;"),
              std::vector<std::string>{"25"});
    EXPECT_EQ(calls() - then, 11) << "the first read, then a call each, no look-up";
    // After another call, or 50 ms later, the read asks again.
    const auto callsOf = [&](const char* script) {
      const auto at = calls();
      EXPECT_EQ(Run(script), std::vector<std::string>{"2"}) << script;
      return calls() - at;
    };
    EXPECT_EQ(callsOf("out.text = win.add(1, 1);"), 2) << "the calls of twice came between";
    EXPECT_EQ(callsOf("out.text = win.add(1, 1);"), 1) << "fresh from the last call of add";
    clock.Advance(kFreshReadMsForTest);
    EXPECT_EQ(callsOf("out.text = win.add(1, 1);"), 2) << "50 ms later";
  }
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

// An argument made for a call (a test object's element) serves every try of the call: under the name
// as the object has it, and as a new member of an object the page's scripts made. A put without its
// value writes nothing.
TEST_F(RealEnginePageWorld, AnArgumentServesEveryTryOfItsCall) {
  Open("app.html", kApp);
  EXPECT_EQ(Run("var win = page.contentDocument.defaultView; win.appState.mine = qTest;"
                "out.text = win.DESCRIBE(qTest) + ' ' + win.describe(win.appState.mine);"),
            std::vector<std::string>{"INPUT#q INPUT#q"});
  EXPECT_EQ(PageText("appState.mine.id"), "q");
  const auto win = test::InvokeId(document_.Get(), test::IdOf(document_.Get(), u"defaultView"), DISPATCH_PROPERTYGET);
  ASSERT_EQ(win.hr, S_OK) << win.error;
  ASSERT_EQ(win.value.Get().vt, VT_DISPATCH);
  IDispatch* w = win.value.Get().pdispVal;
  EXPECT_EQ(test::InvokeId(w, test::IdOf(w, u"appState"), DISPATCH_PROPERTYPUT).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(PageText("typeof appState"), "object");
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

// A page function a script calls runs as the page's own code would: no user gesture comes with it,
// so the page is not left believing a user acted (its own timers could otherwise use that
// activation), however often it is called, with or without its kept caller. An element's engine
// method stands for the user's action and carries one.
TEST_F(RealEnginePageWorld, APageFunctionCallLeavesThePageWithoutAUsersActivation) {
  Open("app.html", kApp);
  EXPECT_EQ(Run("var win = page.contentDocument.defaultView;"
                "for (var i = 0; i < 3; i++) win.add(i, 1);"
                "qTest.twice(1); out.text = win.userWasHere();"),
            std::vector<std::string>{"False"});
  EXPECT_EQ(Run("qTest.focus(); out.text = page.contentDocument.defaultView.userWasHere();"),
            std::vector<std::string>{"True"});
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

// page_member.js on its own, called on the page's own window: each kind of call and each tag of
// its answers (member_calls.txt), the member under its exact name else its fall-back, its arguments
// as given_values.js takes them; one call of the whole helper, and the object's kept caller, which
// also reads the member again after a call and holds the answer of one that left no function.
TEST_F(RealEnginePageWorld, ThePageMemberScriptAnswersEachKindAndTag) {
  namespace calls = browser::page_side::scripts::calls;
  Open("app.html", kApp);
  auto& page = *tested_->page;
  const std::string window = page.Evaluate("window").ObjectId();
  const std::string document = page.Evaluate("document").ObjectId();
  const auto& function = browser::page_side::PageMemberFunction();
  const auto tag = [](char letter) { return std::string{calls::kTagMark, letter}; };
  const Json none = Json::array();
  const Json undefined;  // the answer undefined, or a call's argument left out
  struct Case {
    int kind;
    const char* name;
    const char* alt;
    Json given, holes;
    Json answer;  // the answer's value (null: undefined)
    std::optional<Json> keptAnswer = std::nullopt;  // where the caller's differs
  } cases[] = {
      {calls::kResolve, "hello", "", none, none, tag(calls::kTagText) + "hello"},
      {calls::kGet, "hello", "", none, none, tag(calls::kTagMethod)},
      {calls::kGet, "nothing", "", none, none, tag(calls::kTagUnknown)},
      {calls::kGetOrCall, "nothing", "", none, none, tag(calls::kTagUnknown)},
      {calls::kGetOrCall, "add", "", Json::array({2, 3}), none, 5},
      {calls::kCall, "add", "", Json::array({"a", "b"}), none, tag(calls::kTagText) + "ab"},
      {calls::kCall, "appState", "", none, none, tag(calls::kTagUncallable)},
      {calls::kGetOrCall, "describe", "", Json::array({nullptr}), Json::parse("[[0, 0]]"),
       tag(calls::kTagText) + "undefined"},
      {calls::kGetOrCall, "describe", "", Json::array({Json::array({1, Json::array({nullptr, nullptr}), true})}),
       Json::parse("[[0, 1, 0, 1]]"),
       tag(calls::kTagText) + "[number:1,[object:[object HTMLDocument],null],boolean:true]"},
      {calls::kPut, "madeByTheScript", "", Json::array({"made"}), none, tag(calls::kTagUnknown)},
      {calls::kPutNew, "madeByTheScript", "", Json::array({"made"}), none, undefined},
      {calls::kPut, "madeByTheScript", "", Json::array({"again"}), none, undefined},
      {calls::kGet, "madeByTheScript", "", none, none, tag(calls::kTagText) + "again"},
      // The fall-back where the exact name is missing; the exact name wherever the object has it.
      {calls::kCall, "ADD", "add", Json::array({1, 2}), none, 3},
      {calls::kCall, "hello", "add", none, none, 42},
      {calls::kGet, "ADD", "nothing", none, none, tag(calls::kTagUnknown)},
      {calls::kPut, "MADEBYTHESCRIPT", "madeByTheScript", Json::array({"by its fall-back"}), none, undefined},
      {calls::kGetOrCall, "madeByTheScript", "", none, none, tag(calls::kTagText) + "by its fall-back"},
      // A getter's text: its value read, never a call's answer.
      {calls::kGetOrCall, "textGetter", "", none, none, tag(calls::kTagText) + "got"},
      {calls::kCall, "textGetter", "", none, none, tag(calls::kTagUncallable)},
      // A function that replaces itself: the caller holds its answer until the next call takes it.
      {calls::kCall, "replaceSelf", "", none, none, tag(calls::kTagText) + "replaced", tag(calls::kTagHeld)},
      {calls::kTake, "", "", undefined, undefined, undefined, tag(calls::kTagText) + "replaced"},
      {calls::kTake, "", "", undefined, undefined, undefined},
      {calls::kGetOrCall, "replaceSelf", "", none, none, 5},
      {calls::kCall, "replaceSelf", "", none, none, tag(calls::kTagUncallable)},
      // One that puts another function there, and one whose getter fails at the second read.
      {calls::kCall, "renewSelf", "", none, none, 1},
      {calls::kCall, "renewSelf", "", none, none, 2},
      {calls::kCall, "failAfter", "", none, none, 7, tag(calls::kTagHeld)},
      {calls::kGetOrCall, "add", "", Json::array({1, 1}), none, 2},
      {calls::kTake, "", "", undefined, undefined, undefined},
  };
  // Each case as one call of the whole helper, then through the window's caller (made once, kept by
  // its handle).
  const browser::RemoteValue caller = page.CallOn(window, browser::page_side::CallerMaker(), std::string_view("[]"));
  ASSERT_EQ(caller.Type(), "function");
  for (const bool kept : {false, true}) {
    page.Evaluate(R"(delete window.madeByTheScript;
      Object.defineProperty(window, 'textGetter', {get() { return 'got'; }, configurable: true});
      window.replaceSelf = function() { window.replaceSelf = 5; return 'replaced'; };
      window.renewSelf = function() { let n = 1; window.renewSelf = function() { return ++n; }; return n; };
      window.failAfterReads = 0;
      Object.defineProperty(window, 'failAfter', {get() {
        if (++window.failAfterReads % 2 === 0) throw new Error('no second read');
        return function() { return 7; };
      }, configurable: true});
      1)");
    for (const Case& c : cases) {
      Json args = Json::array({{{"value", c.kind}}, {{"value", c.name}}, {{"value", c.alt}}});
      if (!c.given.is_null()) {
        args.push_back({{"value", c.given}});
        args.push_back({{"value", c.holes}});
        args.push_back(Json::object());
        args.push_back({{"objectId", document}});
      }
      const auto r = kept ? page.CallOn(caller.ObjectId(), browser::page_side::CallerCall(), args.dump())
                          : page.CallOn(window, function, args.dump());
      const Json value = r.object.contains("value") ? r.object["value"] : Json();
      const Json& expected = kept && c.keptAnswer ? *c.keptAnswer : c.answer;
      EXPECT_EQ(value, expected) << (kept ? "kept " : "") << c.kind << " " << c.name << " " << c.given.dump();
    }
  }
  EXPECT_EQ(PageText("window.madeByTheScript"), "by its fall-back");
  EXPECT_EQ(PageText("typeof window.MADEBYTHESCRIPT"), "undefined");
  // A name the object lacks exactly: its enumerable names as the list helpers answer texts (the
  // host matches them ignoring case).
  const std::string made = page.Evaluate("window.made = {Alpha: 1, beta: 2}; 'made'").object.value("value", "");
  const auto names = page.CallOn(page.Evaluate("made").ObjectId(), function.text,
                                 Json::array({{{"value", calls::kResolve}}, {{"value", "ALPHA"}}, {{"value", ""}}}));
  EXPECT_EQ(names.object.value("value", std::string()), tag(calls::kTagNames) + "5,4;Alphabeta");
  // A call of what is no function is the page's own error.
  try {
    page.CallOn(window, function.text,
                Json::array({{{"value", calls::kGetOrCall}},
                             {{"value", "fail"}},
                             {{"value", ""}},
                             {{"value", none}},
                             {{"value", none}}}));
    ADD_FAILURE() << "no error";
  } catch (const browser::BrowserError& e) {
    EXPECT_NE(std::string(e.what()).find("The page says no"), std::string::npos) << e.what();
  }
}

// A page whose member `f` turns from a function into what is none (a value, a getter's text,
// nothing) and back: at a call of its own, by another call, or by the page's own timer, as a test
// engineer meets it. make(o, kind) makes `o.f` anew.
constexpr const char* kChanging = R"(<!DOCTYPE html>
<html><head><title>Changing</title></head><body><input id="q">
<script>
  window.s = {};
  window.make = function(o, kind) {
    delete o.f;
    const into = (next) => function() { make(o, next); return 'called'; };
    switch (kind) {
      case 'function': o.f = function() { return 'called'; }; break;
      case 'replaces itself': o.f = into('value'); break;
      case 'turns into a getter': o.f = into('getter'); break;
      case 'deletes itself': o.f = into('none'); break;
      case 'value': o.f = 7; break;
      case 'getter': Object.defineProperty(o, 'f', {get() { return 'text'; }, configurable: true}); break;
    }
    return kind;
  };
  // The page's own timer turns o.f into 7 and back every millisecond, and the function turns itself
  // into 7 at every third call.
  window.flipping = function(o) {
    let calls = 0;
    const f = function() { if (++calls % 3 === 0) o.f = 7; return 'called'; };
    o.f = f;
    setInterval(() => { o.f = o.f === 7 ? f : 7; }, 1);
    return 1;
  };
</script></body></html>)";

// The objects a script holds the changing member by: the window's page object, an object of the
// page's own world, an element's page object and its test object. `missing` is what a call and a
// typeof of a member the page took away answer (an object of the page's own world answers
// undefined for it, as in the page; the others have no such member).
struct Holder {
  const char* name;
  const char* script;
  const char* missingCall;
  const char* missingTypeof;
};
constexpr Holder kHolders[] = {
    {"the window", "page.contentDocument.defaultView", "no member", "no member"},
    {"an object of the page", "page.contentDocument.defaultView.s", "not callable", "answered undefined"},
    {"an element's page object", "doc.getElementById('q')", "no member", "no member"},
    {"an element's test object", "qTest", "no member", "no member"},
};

// What each step of a script on the changing page says: "answered VALUE", "not callable", "no
// member" or the error's message.
constexpr const char* kSaid =
    "function said(f) {\n"
    "  try { return 'answered ' + f(); } catch (e) {\n"
    "    if (e.message.indexOf('not callable') >= 0) return 'not callable';\n"
    "    if (e.message.indexOf(\"doesn't support this property\") >= 0) return 'no member';\n"
    "    return e.message;\n"
    "  }\n"
    "}\n";

// A step of a script on the changing page: "call" (o.f()), "typeof" (typeof o.f), "read" (o.f),
// "make KIND" (the page's make(o, KIND), a call of another function of the page's) or "loop" (300
// calls, their answers counted).
std::string StepScript(const std::string& step) {
  if (step == "call") return "out.text = said(function() { return o.f(); });\n";
  if (step == "typeof") return "out.text = said(function() { return typeof o.f; });\n";
  if (step == "read") return "out.text = said(function() { return o.f; });\n";
  if (step == "loop")
    return "var counted = {};\n"
           "for (var i = 0; i < 300; i++) {\n"
           "  var r = said(function() { return o.f(); });\n"
           "  counted[r] = (counted[r] || 0) + 1;\n"
           "}\n"
           "out.text = JSON.stringify(counted);\n";
  return "win.make(o, '" + step.substr(5) + "');\n";
}

// A call of a member that is no function when the page runs it fails "not callable", never
// answering what the page holds there; typeof and a read tell what the page holds, also right
// after a call whose function replaced itself, and however fast the machine (the host clock stands
// still: nothing the host knew goes stale by its age, only by the page's answers).
TEST_F(RealEnginePageWorld, ACallOfWhatIsNoFunctionFailsNotCallableAndAReadTellsWhatThePageHolds) {
  Open("changing.html", kChanging);
  const char* const kMissingCall = "MISSING CALL";
  const char* const kMissingTypeof = "MISSING TYPEOF";
  struct Case {
    const char* name;
    std::vector<std::string> steps, expected;
  } cases[] = {
      {"a method that replaces itself by a value",
       {"make replaces itself", "call", "typeof", "read", "call", "typeof"},
       {"answered called", "answered number", "answered 7", "not callable", "answered number"}},
      {"a method that another call replaces by a value",
       {"make function", "call", "make value", "typeof", "call", "call"},
       {"answered called", "answered number", "not callable", "not callable"}},
      {"a value, then the method again",
       {"make value", "call", "make function", "call", "call", "typeof"},
       {"not callable", "answered called", "answered called", "answered function"}},
      {"a getter's text in place of the method",
       {"make turns into a getter", "call", "call", "typeof", "read", "call"},
       {"answered called", "not callable", "answered string", "answered text", "not callable"}},
      {"a method that deletes itself",
       {"make deletes itself", "call", "typeof", "call"},
       {"answered called", kMissingTypeof, kMissingCall}},
      {"300 calls after the method replaced itself",
       {"make replaces itself", "call", "loop", "typeof"},
       {"answered called", R"({"not callable":300})", "answered number"}},
      {"300 calls of a method that stays one", {"make function", "loop"}, {R"({"answered called":300})"}},
  };
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  for (const Holder& holder : kHolders) {
    SCOPED_TRACE(holder.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string script =
          std::string(kSaid) + "var win = page.contentDocument.defaultView, o = " + holder.script + ";\n";
      for (const auto& step : c.steps) script += StepScript(step);
      std::vector<std::string> expected = c.expected;
      for (auto& e : expected) {
        if (e == kMissingCall) e = holder.missingCall;
        if (e == kMissingTypeof) e = holder.missingTypeof;
      }
      EXPECT_EQ(Run(script), expected);
    }
  }
}

// The rule for every order of changes and reads: seeded sessions of random steps on each holder,
// against what the page holds after each step (the host clock standing still).
TEST_F(RealEnginePageWorld, EveryCallCallsTheFunctionThePageHoldsOrFailsInRandomSessions) {
  Open("changing.html", kChanging);
  enum class F { Function, ReplacesItself, TurnsIntoGetter, DeletesItself, Value, Getter, None };
  const char* const kinds[] = {"function",       "replaces itself", "turns into a getter",
                               "deletes itself", "value",           "getter"};
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  for (const Holder& holder : kHolders) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(holder.name) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      F state = F::Function;
      std::string script = std::string(kSaid) + "var win = page.contentDocument.defaultView, o = " + holder.script +
                           ";\nwin.make(o, 'function');\n";
      std::vector<std::string> expected;
      const auto isFunction = [&] { return state <= F::DeletesItself; };
      for (int step = 0; step < 24; ++step) {
        switch (random() % 4) {
          case 0: {
            const std::size_t kind = random() % std::size(kinds);
            script += StepScript(std::string("make ") + kinds[kind]);
            state = static_cast<F>(kind);
            break;
          }
          case 1:
          case 2:
            script += StepScript("call");
            if (state == F::None) {
              expected.push_back(holder.missingCall);
            } else if (!isFunction()) {
              expected.push_back("not callable");
            } else {
              expected.push_back("answered called");
              if (state == F::ReplacesItself) state = F::Value;
              if (state == F::TurnsIntoGetter) state = F::Getter;
              if (state == F::DeletesItself) state = F::None;
            }
            break;
          default:
            if (state == F::Value || state == F::Getter) {
              script += StepScript("read");
              expected.push_back(state == F::Value ? "answered 7" : "answered text");
            } else {
              script += StepScript("typeof");
              expected.push_back(state == F::None ? holder.missingTypeof : "answered function");
            }
        }
      }
      EXPECT_EQ(Run(script), expected);
    }
  }
}

// The page's own timer turns the method into a value and back every millisecond while a script
// calls it, and the method turns itself into the value at every third call: of the script's calls,
// every one called the function or failed "not callable", none answered the value.
TEST_F(RealEnginePageWorld, ACallWhileThePagesTimerTurnsTheMethodIntoAValueCallsItOrFailsNotCallable) {
  Open("changing.html", kChanging);
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  for (const Holder& holder : kHolders) {
    SCOPED_TRACE(holder.name);
    const auto texts = Run(std::string(kSaid) + "var win = page.contentDocument.defaultView, o = " + holder.script +
                           ";\n"
                           "win.flipping(o);\n"
                           "var counted = {}, calls = 400, called = 0;\n"
                           "for (var i = 0; i < calls; i++) { var r = said(function() { return o.f(); });"
                           " counted[r] = (counted[r] || 0) + 1; }\n"
                           "var other = [];\n"
                           "for (var k in counted) if (k !== 'answered called' && k !== 'not callable')"
                           " other.push(k + ': ' + counted[k]);\n"
                           "out.text = (counted['answered called'] || 0) + (counted['not callable'] || 0);\n"
                           "out.text = other.join(', ');\n");
    EXPECT_EQ(texts, (std::vector<std::string>{"400", ""}));
  }
}

// A script's name is the page's member of that name exactly at every call; the one of another case
// answers only while the page has none so named, and is found again when the page has neither.
TEST_F(RealEnginePageWorld, TheExactNameThePageHoldsWinsAtEveryCall) {
  Open("changing.html", kChanging);
  struct Step {
    const char* page;  // run in the page first (o is the holder's object there)
    const char* script;
    const char* expected;  // MISSING: the holder's missing call
  } steps[] = {
      {"o.f = () => 'lower'", "o.F()", "answered lower"},
      {"o.F = () => 'upper'", "o.F()", "answered upper"},
      {"", "o.f()", "answered lower"},
      {"delete o.f", "o.F()", "answered upper"},
      {"delete o.F", "o.F()", "MISSING"},
      {"o.f = () => 'lower again'", "o.F()", "answered lower again"},
      {"o.F = 'a value'", "o.F()", "not callable"},
      {"delete o.F", "o.F()", "answered lower again"},
      {"", "o.F = 'written'", "answered written"},
      {"", "o.f", "answered written"},
  };
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  const char* const pageObjects[] = {"window", "window.s", "document.getElementById('q')",
                                     "document.getElementById('q')"};
  for (std::size_t h = 0; h < std::size(kHolders); ++h) {
    const Holder& holder = kHolders[h];
    SCOPED_TRACE(holder.name);
    PageText(std::string("(function(o) { delete o.f; delete o.F; })(") + pageObjects[h] + ")");
    std::string script =
        std::string(kSaid) + "var win = page.contentDocument.defaultView, o = " + holder.script + ";\n";
    std::vector<std::string> expected;
    for (const Step& step : steps) {
      if (*step.page)
        script += "win.eval(\"(function(o) { " + std::string(step.page) + "; })(" + pageObjects[h] + ")\");\n";
      script += "out.text = said(function() { return " + std::string(step.script) + "; });\n";
      expected.push_back(std::string_view(step.expected) == "MISSING" ? holder.missingCall : step.expected);
    }
    EXPECT_EQ(Run(script), expected);
  }
}

// A hostile page: functions that never return, replace the built-ins, navigate, open dialogs and
// popups, and answer what a script's numbers cannot hold.
constexpr const char* kHostile = R"(<!DOCTYPE html>
<html><head><title>Hostile</title>
<script>
  // ?reload=N: the page goes to ?reload=N-1 5 ms after it starts, by a refresh of its meta element,
  // a reload of itself or a script's replace, until ?reload=0.
  const left = +(new URLSearchParams(location.search).get('reload') || 0);
  if (left > 0) {
    const next = '?reload=' + (left - 1);
    if (left % 3 === 0) {
      document.write('<meta http-equiv="refresh" content="0; url=' + next + '">');
    } else if (left % 3 === 1) {
      history.replaceState(null, '', next);
      setTimeout(() => location.reload(), 5);
    } else {
      setTimeout(() => location.replace(next), 5);
    }
  }
</script></head><body><p id="p">p</p>
<iframe id="f" srcdoc="<b id='fb'>F</b>"></iframe>
<button id="loop" onclick="for (;;) {}" style="position:absolute;left:10px;top:200px;width:80px;height:30px">Loop</button>
<input id="keyloop" onkeydown="for (;;) {}" style="position:absolute;left:10px;top:240px;width:80px;height:30px">
<script>
  window.add = function(a, b) { return a + b; };
  window.appState = {user: 'ann'};
  window.spin = function() { for (;;) {} };
  Object.defineProperty(window, 'spinning', {get() { for (;;) {} }});
  const fail = (what) => function() { throw new Error('the page replaced ' + what); };
  window.breakReflect = function() { Reflect.apply = fail('Reflect.apply'); };
  window.breakIsArray = function() { Array.isArray = fail('Array.isArray'); };
  window.breakIndex = function() {
    Object.defineProperty(Array.prototype, '0', {get: fail('[0]'), set: fail('[0]'), configurable: true});
  };
  window.breakLowerCase = function() { String.prototype.toLowerCase = fail('toLowerCase'); };
  window.breakIterator = function() { Array.prototype[Symbol.iterator] = fail('the iterator'); };
  window.breakCall = function() {
    Function.prototype.call = Function.prototype.apply = Function.prototype.bind = fail('call');
  };
  window.breakDefaultView = function() {
    Object.defineProperty(Document.prototype, 'defaultView', {get: fail('defaultView')});
  };
  window.nav = function(to) { location.href = to; };
  window.rel = function() { location.reload(); };
  window.warn = function() { alert('careful'); return 1; };
  window.ask = function() { return confirm('sure?'); };
  window.askName = function() { return prompt('name?', 'x'); };
  let popup = null;
  window.openPopup = function() {
    popup = window.open('');
    popup.document.body.innerHTML = '<b id="pb">B</b>';
    return popup;
  };
  window.closePopup = function() { popup.close(); return popup.closed; };
  window.tagOf = function(e) { return e.tagName + '#' + e.id; };
  window.big = function() { return 10n ** 30n; };
  window.small = function() { return -12345n; };
  window.safe = function() { return 2n ** 53n - 1n; };
  window.sym = function() { return Symbol('s'); };
  window.fail = function() { throw new Error('plain message'); };
  window.negZero = function() { return -0; };
  window.isNegZero = function(x) { return Object.is(x, -0); };
  window.echo = function(x) { return x; };
  window.holdUnload = function() { window.onbeforeunload = function() { for (;;) {} }; return 1; };
</script></body></html>)";

// Each hostile page's case, then an ordinary call in the same script that must work: a call that
// never returns is stopped at its deadline, a replaced built-in breaks none of the host's calls,
// every failure says what happened (a navigation, a dialog, a closed window, a thrown error), an
// element of a frame goes into the function's world, and a BigInt or a Symbol answers what a
// script can hold or says why not.
TEST_F(RealEnginePageWorld, AHostilePageLeavesEveryLaterCallWorking) {
  Open("hostile.html", kHostile);
  host_->RuntimeObjects().Register(u"proc", tested_->node->Parent()->Dispatch());
  // A call that never returns is stopped at a short deadline, not the real 30 s: the script sets it
  // around each such call (hangs(f)); every other call, and the page's loads, keep the usual one,
  // which a loaded machine never comes near.
  auto deadline = host_->Sys().AddChild(u"Deadline");
  const auto callTimeout = [this](std::chrono::milliseconds timeout) {
    return [this, timeout](std::vector<OleVariant>&) {
      engine_->Conn().SetCallTimeout(timeout);
      return OleVariant();
    };
  };
  deadline->SetMethod(u"Short", callTimeout(std::chrono::milliseconds(1500)));
  deadline->SetMethod(u"Usual", callTimeout(browser::kDefaultCallTimeout));
  host_->RuntimeObjects().Register(u"deadline", deadline->Dispatch());
  const std::string url = "file://" + dir_.Utf8File("hostile.html");
  const auto load = [&] {
    engine_->Conn().SetCallTimeout(browser::kDefaultCallTimeout);
    tested_->page->Navigate(url);
  };
  // Waits (a bounded loop of reads) until `win`'s document went and the page shows a loaded one.
  const std::string settled =
      "function settled() {\n"
      "  for (var i = 0; i < 5000; i++) {\n"
      "    try { win.document; } catch (e) {\n"
      "      if (e.message !== 'The object no longer exists') continue;\n"
      "      for (var k = 0; k < 5000; k++) {\n"
      "        try { if (page.contentDocument.readyState === 'complete') return 'settled'; } catch (x) {}\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "  return 'not settled';\n"
      "}\n"
      // Closes the page's open dialog through its window node, once it is there.
      "function closeDialog() {\n"
      "  for (var i = 0; i < 5000; i++) { try { proc.Window('#32770', '*').Keys('[Esc]'); return 'closed'; }"
      " catch (e) {} }\n"
      "  return 'not closed';\n"
      "}\n"
      "function said(f) { try { return 'answered ' + f(); } catch (e) { return e.message; } }\n"
      "function hangs(f) { deadline.Short(); try { return said(f); } finally { deadline.Usual(); } }\n";
  const std::string dialog = "A dialog of the page is open: ";
  struct Row {
    const char* name;
    const char* script;  // writes what each step answered
    std::vector<std::string> expected;
  } rows[] = {
      {"a function that never returns",
       "out.text = hangs(function() { return win.spin(); });",
       {"The browser did not answer Runtime.callFunctionOn in time"}},
      {"a getter that never returns",
       "out.text = hangs(function() { return win.spinning; });",
       {"The browser did not answer Runtime.callFunctionOn in time"}},
      {"Reflect.apply replaced", "win.breakReflect(); out.text = win.add(1, 1);", {"2"}},
      {"Array.isArray replaced", "win.breakIsArray(); out.text = win.appState.user + win.add(1, 1);", {"ann2"}},
      {"a setter on Array.prototype[0]", "win.breakIndex(); out.text = win.add(1, 1) + win.appState.user;", {"2ann"}},
      {"toLowerCase replaced", "win.breakLowerCase(); out.text = win.ADD(1, 1);", {"2"}},
      {"the arrays' iterator replaced", "win.breakIterator(); out.text = win.add(1, 1);", {"2"}},
      {"call, apply and bind replaced", "win.breakCall(); out.text = win.add(1, 1);", {"2"}},
      {"defaultView replaced", "win.breakDefaultView(); out.text = page.contentDocument.defaultView.add(1, 1);", {"2"}},
      {"a navigation",
       "win.nav('hostile.html?2'); out.text = settled(); out.text = said(function() { return win.add(1, 1); });",
       {"settled", "The object no longer exists"}},
      {"a reload",
       "win.rel(); out.text = settled(); out.text = said(function() { return win.add(1, 1); });",
       {"settled", "The object no longer exists"}},
      {"an alert",
       "out.text = said(function() { return win.warn(); }); out.text = said(function() { return win.add(1, 1); });"
       "out.text = said(function() { return win.document.title; }); out.text = closeDialog();",
       {dialog + "careful", dialog + "careful", dialog + "careful", "closed"}},
      {"a confirm",
       "out.text = said(function() { return win.ask(); }); out.text = said(function() { return win.add(1, 1); });"
       "out.text = said(function() { return win.document.title; }); out.text = closeDialog();",
       {dialog + "sure?", dialog + "sure?", dialog + "sure?", "closed"}},
      {"a prompt",
       "out.text = said(function() { return win.askName(); }); out.text = said(function() { return win.add(1, 1); });"
       "out.text = said(function() { return win.document.title; }); out.text = closeDialog();",
       {dialog + "name?", dialog + "name?", dialog + "name?", "closed"}},
      {"a closed popup",
       "var popup = win.openPopup(), b = popup.document.getElementById('pb'); out.text = b.tagName + b.id;"
       "out.text = String(win.closePopup()); out.text = said(function() { return b.tagName + b.id; });"
       "out.text = said(function() { return popup.document.title; }); out.text = String(popup.closed);",
       {"Bpb", "true", "answered Bpb", "The object no longer exists", "true"}},
      {"a frame's element",
       "out.text = win.tagOf(doc.getElementById('f').contentDocument.getElementById('fb'));",
       {"B#fb"}},
      {"a BigInt",
       "out.text = win.small() + ' ' + typeof win.small(); out.text = String(win.safe());"
       "out.text = said(function() { return win.big(); });",
       {"-12345 number", "9007199254740991",
        "The page answered the BigInt 1000000000000000000000000000000n, which is no number a script holds "
        "(whole numbers from -9007199254740991 to 9007199254740991 are)"}},
      {"a Symbol",
       "out.text = said(function() { return win.sym(); });",
       {"The page answered Symbol(s), which a script cannot hold"}},
      {"texts of every kind",
       "var t = 'q\"b\\\\s\\n\\r\\t\\u0001\\u001f\\u007f\\u00e9\\u20ac\\ud83d\\ude00/<\\u2028>';"
       "out.text = (win.echo(t) === t) + ' ' + win.echo(t).length + ' ' + win.echo([t, [t]])[1][0].length;",
       {"true 19 19"}},
      {"-0 both ways",
       "out.text = String(1 / win.negZero()); out.text = 1 / win.echo(-0) + ' ' + 1 / win.echo([-0])[0];"
       "out.text = win.isNegZero(-0) + ' ' + win.isNegZero(0) + ' ' + win.isNegZero(win.negZero());",
       {"-Infinity", "-Infinity -Infinity", "true false true"}},
      // The host's own action runs the page's script that never ends: it fails at its deadline, the
      // page's script is stopped, and the next call works.
      {"a click handler that never returns",
       "out.text = hangs(function() { loop.Click(); return 'clicked'; });"
       "out.text = said(function() { return win.add(1, 1); });",
       {"The browser did not answer Input.dispatchMouseEvent in time", "answered 2"}},
      {"a key handler that never returns",
       "out.text = hangs(function() { keyLoop.Keys('a'); return 'typed'; });"
       "out.text = said(function() { return win.add(1, 1); });",
       {"The browser did not answer Input.dispatchKeyEvent in time", "answered 2"}},
      {"an onbeforeunload that never returns",
       "win.holdUnload(); out.text = hangs(function() { page.NavigateTo(url + '?2'); return 'navigated'; });"
       "out.text = settled(); out.text = said(function() { return page.contentDocument.defaultView.add(1, 1); });",
       {"The browser did not answer Page.navigate in time", "settled", "answered 2"}},
      // The navigation that the stop let go on has shown its document when NavigateTo fails: an
      // object fetched at once is of that document, and its first call works.
      {"an onbeforeunload that never returns, then at once a fresh object",
       "win.holdUnload(); out.text = said(function() { page.NavigateTo(url + '?3'); return 'navigated'; });"
       "out.text = said(function() { return page.contentDocument.defaultView.add(1, 1); });"
       "out.text = said(function() { return page.contentDocument.defaultView.location.search; });",
       {"The browser did not answer Page.navigate in time", "answered 2", "answered ?3"}},
      // A page that reloads and refreshes itself every 5 ms: a read answers the page's value or says
      // the object is gone, in the host's words.
      {"a page that reloads itself",
       "win.nav('hostile.html?reload=90'); var other = [], reads = 0;"
       "for (var i = 0; i < 20000; i++) {"
       "  try {"
       "    var d = page.contentDocument;"
       "    if (d.defaultView.location.search === '?reload=0' && d.readyState === 'complete') break;"
       "    if (d.title === 'Hostile' && d.body.firstChild.nodeType > 0) ++reads;"
       "  } catch (e) { if (e.message !== 'The object no longer exists') other.push(e.message); }"
       "}"
       "out.text = i < 20000 ? 'ended' : 'not ended'; out.text = other.join(' | ');",
       {"ended", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    load();
    document_ = host_->Browsers().Document(*tested_);
    host_->RuntimeObjects().Register(u"doc", document_.Get());
    for (const auto& [name, selector] : {std::pair{u"loop", u"#loop"}, std::pair{u"keyLoop", u"#keyloop"}}) {
      const auto found = test::InvokeId(document_.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                                        {OleVariant(selector), OleVariant(true), OleVariant(true)});
      ASSERT_EQ(found.hr, S_OK) << found.error;
      ASSERT_EQ(found.value.Get().vt, VT_DISPATCH);
      host_->RuntimeObjects().Register(name, found.value.Get().pdispVal);
    }
    const auto texts = Run(settled + "var win = page.contentDocument.defaultView, url = '" + url + "';\n" + row.script +
                           "\nvar fresh = page.contentDocument.defaultView;"
                           "out.text = fresh.add(2, 3) + fresh.appState.user;");
    std::vector<std::string> expected = row.expected;
    expected.push_back("5ann");
    EXPECT_EQ(texts, expected);
  }
  // A page's error reaches the script with the page's message and its own frames, none of the host's.
  load();
  const auto thrown = Run("try { page.contentDocument.defaultView.fail(); } catch (e) { out.text = e.message; }");
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(thrown[0].rfind("Error: plain message\n    at window.fail (" + url + ":", 0), 0u) << thrown[0];
  EXPECT_EQ(thrown[0].find("<anonymous>"), std::string::npos) << thrown[0];
  EXPECT_EQ(std::count(thrown[0].begin(), thrown[0].end(), '\n'), 1) << thrown[0];
  // A run stopped while a page function runs (its time-out, Ctrl+C) ends the script at its line with
  // "The script was stopped", and the page's script is stopped too: the next run's call works.
  load();
  document_ = host_->Browsers().Document(*tested_);
  ComPtr<IDispatch> win(test::Get(document_.Get(), u"defaultView").value.Get().pdispVal);
  host_->RuntimeObjects().Register(u"win", win.Get());
  // The run stops once a call waits longer than the abandon check's first slice: the page spins.
  std::atomic<bool> stop{false};
  engine_->Conn().SetAbandonCheck([&stop] {
    stop = true;
    return true;
  });
  ScriptEngine engine(host_->RuntimeObjects(),
                      ScriptLimits{0, std::size_t{256} << 20, [&stop] { return stop.load(); }});
  ScriptError error;
  EXPECT_FALSE(engine.Run("stopped.js", "\nwin.spin();\n", error));
  EXPECT_EQ(error.Text(), "stopped.js:2: The script was stopped");
  engine_->Conn().SetAbandonCheck(nullptr);
  EXPECT_EQ(Run("out.text = win.add(2, 3);"), std::vector<std::string>{"5"});
}

}  // namespace
}  // namespace pw::host
