// Find on the host's own element nodes of a real page (CTest "web_engine"): the page node answers
// the search with one engine round trip, and every answer equals that of the walk over the
// refreshed nodes.
#include <cstdlib>
#include <fstream>

#include "core/automation/dispatch_helpers.h"
#include "browser/browser.h"
#include "host/browsers/browsers.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/nav_fixture.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/object_locator.h"

namespace pw::web::test {
namespace {

class RealEngineFind : public NavTest {
 protected:
  void SetUp() override {
    const char* env = std::getenv("PW_ENGINE_TESTS");
    if (!env || std::string(env) != "1") GTEST_SKIP() << "the engine tests run in the test web_engine";
    std::ofstream(dir.Utf8File("inner.html")) << "<html><body><input id='userName'></body></html>";
    std::ofstream out(dir.Utf8File("find.html"));
    out << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Find</title></head><body>"
           "<form id='f1' name='login' class='box'>"
           "<input id='userName' name='user' type='text' title='User name' value='Ann'>"
           "<input id='pw' type='password'>"
           "<div id='userNameLabel' class='Label box'><span id='inner'>x</span></div>"
           "</form>"
           "<script>var unused = 1;</script>"
           "<a id='more' href='next.html' title='Next page'>more</a>"
           "<img id='logo' alt='Logo' src='logo.png'>"
           "<div id='star*'>a literal star</div>"
           "<p id='7'>seven</p>"
           "<iframe id='frame1' src='inner.html'></iframe>"
           "<ul><li id='i1' class='item'>1</li><li id='i2' class='item'>2</li></ul>";
    // Twenty titles the page's loose test takes for "\u00e4" (non-ASCII units count as equal) and
    // the exact test refuses, then the one that passes: the list of candidates ends incomplete.
    for (int i = 0; i < 20; ++i) out << "<span title='\xc3\xb6'>o</span>";
    out << "<span id='umlaut' title='\xc3\xa4'>a</span></body></html>";
    out.close();
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + dir.Utf8File("find.html"));
    page = tested->node;
    Attach(page, MakeObject<TpwWebObjectLocator>(Manager()), IpwWebObjectLocator::iid);
    page->Refresh();  // the element nodes are made once; the cases look at an unchanged page
  }
  std::int64_t Calls() { return host.Browsers().Engine().Conn().CallsSent(); }
  // The node's element id ("" for a placeholder or none).
  static WideString IdOf(const OleVariant& v) {
    auto d = VarToDispatch(v.Get());
    if (!d || !NodeExists(d.Get())) return u"(none)";
    return NodeText(d.Get(), u"idStr");
  }

  pw::test::ScratchDir dir;
  std::shared_ptr<host::TestedBrowser> tested;
  ComPtr<host::TSysNode> page;
};

TEST_F(RealEngineFind, OneRoundTripAndTheWalksAnswer) {
  struct Case {
    const char16_t* property;
    OleVariant value;
    const char16_t* tag;    // nullptr: none
    const char16_t* found;  // the element's id; "(none)": the "item" placeholder
    bool oneRoundTrip;      // answered by the page (else walked)
  } cases[] = {
      {u"id", OleVariant(u"userName"), nullptr, u"userName", true},
      {u"ID", OleVariant(u"USERNAME"), u"input", u"userName", true},  // names and texts ignoring case
      {u"id", OleVariant(u"user*"), nullptr, u"userName", true},      // the first, depth first
      {u"id", OleVariant(u"user*"), u"DIV", u"userNameLabel", true},
      {u"className", OleVariant(u"box"), nullptr, u"f1", true},
      {u"classname", OleVariant(u"*box"), u"div", u"userNameLabel", true},
      {u"type", OleVariant(u"password"), nullptr, u"pw", true},
      {u"title", OleVariant(u"user NAME"), nullptr, u"userName", true},
      {u"href", OleVariant(u"*next.html"), nullptr, u"more", true},
      {u"alt", OleVariant(u"logo"), u"IMG", u"logo", true},
      {u"src", OleVariant(u"*/logo.png"), nullptr, u"logo", true},
      {u"tagName", OleVariant(u"li"), nullptr, u"i1", true},
      {u"idStr", OleVariant(u"i2"), nullptr, u"i2", true},
      {u"id", OleVariant(u"star**"), nullptr, u"star*", true},  // "**" is a literal star
      {u"id", OleVariant(u"i2?"), nullptr, u"i2", true},        // "?" also matches the end
      {u"id", OleVariant(7), nullptr, u"7", true},              // a number compared as its text
      {u"id", OleVariant(u"nothing"), nullptr, u"(none)", true},
      {u"id", OleVariant(u"userName"), u"span", u"(none)", true},    // the frame's input has no node
      {u"title", OleVariant(u"\u00f6"), u"SPAN", u"", true},         // known by its index: no id, no name
      {u"title", OleVariant(u"\u00e4"), nullptr, u"umlaut", false},  // candidates all refused, more may follow
      {u"value", OleVariant(u"Ann"), nullptr, u"(none)", false},     // no node answers "value"
      {u"ObjectType", OleVariant(u"Textbox"), nullptr, u"userName", false},
      {u"id", OleVariant(true), nullptr, u"(none)", true},  // True as text
      // One rule for plain texts and patterns, for the value and the tag alike: equal ignoring
      // case, or matching as a mask ignoring case; a tag of "*" is any tag.
      {u"id", OleVariant(u"USER*"), nullptr, u"userName", true},
      {u"id", OleVariant(u"*NAME"), u"INPUT", u"userName", true},
      {u"id", OleVariant(u"userName"), u"*", u"userName", true},
      {u"id", OleVariant(u"user*"), u"D?V", u"userNameLabel", true},
      {u"id", OleVariant(u"*"), u"IN*", u"userName", true},
      {u"id", OleVariant(u"user*"), u"i*g", u"(none)", true},
      {u"title", OleVariant(u"\u00c4"), u"S*", u"umlaut", false},  // non-ASCII letters ignoring case too
      // "name" is the test object's own name; the element's name attribute is "nameStr".
      {u"nameStr", OleVariant(u"USER"), nullptr, u"userName", true},
      {u"NAMESTR", OleVariant(u"log*"), u"FORM", u"f1", true},
      {u"name", OleVariant(u"Textbox(\"user*\")"), u"*", u"userName", false},
      {u"name", OleVariant(u"user"), nullptr, u"(none)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.property) + " " + WideToUtf8(c.value.AsString()));
    const OleVariant tag = c.tag ? OleVariant(WideString(c.tag)) : OleVariant();
    const auto before = Calls();
    const int refreshes = page->RefreshCount();
    const OleVariant found = CallNode(page, u"Find", {OleVariant(WideString(c.property)), c.value, tag});
    const auto calls = Calls() - before;
    EXPECT_EQ(IdOf(found), c.found);
    if (c.oneRoundTrip) {
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(page->RefreshCount(), refreshes);  // no walk: the tree was not read again
    }
    // The walk over the refreshed nodes answers the same node.
    auto walked =
        WalkForElement(static_cast<IpwSysNodeEx*>(page.Get()), c.property, c.value.Get(), c.tag ? c.tag : u"");
    if (walked) {
      EXPECT_TRUE(SameObject(VarToDispatch(found.Get()).Get(), walked.Get()));
    } else {
      EXPECT_EQ(IdOf(found), u"(none)");
    }
  }
}

TEST_F(RealEngineFind, ElementsTheNodesHaveNotSeenYet) {
  // An element added after the nodes were read, and an id changed: the answer is the page's,
  // with the nodes brought up to date as a refresh would.
  tested->page->Evaluate(
      "document.getElementById('i2').insertAdjacentHTML('afterend', \"<li id='i3'>3</li>\");"
      "document.getElementById('pw').id = 'secret';");
  OleVariant found = CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(u"i3")});
  EXPECT_EQ(IdOf(found), u"i3");
  found = CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(u"secret")});
  EXPECT_EQ(IdOf(found), u"secret");
  EXPECT_EQ(NodeText(VarToDispatch(found.Get()).Get(), u"id"), u"secret");
  auto walked = WalkForElement(static_cast<IpwSysNodeEx*>(page.Get()), u"id", OleVariant(u"secret").Get(), u"");
  EXPECT_TRUE(SameObject(VarToDispatch(found.Get()).Get(), walked.Get()));
  // Below an element node: only what is below it.
  auto form = page->Children().front();
  Attach(form, MakeObject<TpwWebObjectLocator>(Manager()), IpwWebObjectLocator::iid);
  EXPECT_EQ(IdOf(CallNode(form, u"Find", {OleVariant(u"id"), OleVariant(u"inner")})), u"inner");
  EXPECT_EQ(IdOf(CallNode(form, u"Find", {OleVariant(u"id"), OleVariant(u"more")})), u"(none)");
}

TEST_F(RealEngineFind, NewDocumentAndDeepTrees) {
  // A Find before makes the page's search; a new document answers from its own elements, the ones
  // after a deep branch and those far down a chain of nested elements among them.
  EXPECT_EQ(IdOf(CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(u"i2")})), u"i2");
  std::ofstream out(dir.Utf8File("deep.html"));
  out << "<!DOCTYPE html><html><body><div id='top'>";
  for (int i = 0; i < 300; ++i) out << "<div>";
  out << "<b id='bottom'>b</b>";
  for (int i = 0; i < 300; ++i) out << "</div>";
  out << "</div><ul><li id='i2'>after</li></ul><p id='last'>last</p></body></html>";
  out.close();
  tested->page->Navigate("file://" + dir.Utf8File("deep.html"));
  const struct {
    const char16_t* id;
    const char16_t* tag;
  } cases[] = {{u"bottom", u"B"}, {u"last", u"P"}, {u"i2", u"LI"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.id));
    const OleVariant found = CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(WideString(c.id))});
    EXPECT_EQ(IdOf(found), c.id);
    EXPECT_EQ(NodeText(VarToDispatch(found.Get()).Get(), u"tagName"), c.tag);
    auto walked = WalkForElement(static_cast<IpwSysNodeEx*>(page.Get()), u"id", OleVariant(WideString(c.id)).Get(), u"");
    EXPECT_TRUE(SameObject(VarToDispatch(found.Get()).Get(), walked.Get()));
  }
  EXPECT_EQ(IdOf(CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(u"userName")})), u"(none)");  // gone
  // The same search once the nodes are read: one round trip.
  const auto before = Calls();
  EXPECT_EQ(IdOf(CallNode(page, u"Find", {OleVariant(u"id"), OleVariant(u"last")})), u"last");
  EXPECT_EQ(Calls() - before, 1);
}

TEST_F(RealEngineFind, NamesAndPatternsOnAFramesetAndAFormBuiltAfterLoad) {
  std::ofstream(dir.Utf8File("nav.html")) << "<html><body><a id='home' href='find.html'>home</a></body></html>";
  std::ofstream(dir.Utf8File("frames.html"))
      << "<!DOCTYPE html><html><frameset cols='30%,70%'><frame name='navFrame' src='nav.html'>"
         "<frame name='mainFrame' src='find.html'></frameset></html>";
  std::ofstream(dir.Utf8File("built.html"))
      << "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><p id='wait'>\xe3\x81\x8a\xe5\xbe\x85"
         "\xe3\x81\xa1\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84</p><script>window.addEventListener('load', "
         "() => { const f = document.createElement('form'); f.name = 'signUp'; f.innerHTML = \"<input "
         "name='email' id='mail' title='E-Mail \xe3\x82\xa2\xe3\x83\x89\xe3\x83\xac\xe3\x82\xb9'><button "
         "name='send'>Send</button>\"; document.body.appendChild(f); });</script></body></html>";
  tested->page->Navigate("file://" + dir.Utf8File("frames.html"));
  const OleVariant any = OleVariant(u"*");
  struct Case {
    const char16_t* property;
    const char16_t* value;
    OleVariant tag;
    const char16_t* tagName;  // of the element found; nullptr: none found
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(WideToUtf8(c.property) + " " + WideToUtf8(c.value));
    const OleVariant found = CallNode(page, u"Find", {OleVariant(WideString(c.property)), OleVariant(c.value), c.tag});
    auto d = VarToDispatch(found.Get());
    if (!c.tagName) {
      EXPECT_TRUE(!d || !NodeExists(d.Get()));
      return;
    }
    ASSERT_TRUE(d && NodeExists(d.Get()));
    EXPECT_EQ(NodeText(d.Get(), u"tagName"), c.tagName);
  };
  const Case frames[] = {{u"nameStr", u"mainFrame", OleVariant(u"FRAME"), u"FRAME"},
                         {u"nameStr", u"MAIN*", any, u"FRAME"},
                         {u"nameStr", u"*frame", OleVariant(u"fr?me"), u"FRAME"},
                         {u"tagName", u"FRAMESET", OleVariant(), nullptr},  // the document's body: no node of its own
                         {u"nameStr", u"mainFrame", OleVariant(u"IFRAME"), nullptr}};
  for (const auto& c : frames) check(c);
  tested->page->Navigate("file://" + dir.Utf8File("built.html"));
  const Case built[] = {{u"nameStr", u"EMAIL", OleVariant(u"INPUT"), u"INPUT"},
                        {u"nameStr", u"E*", any, u"INPUT"},
                        {u"nameStr", u"*GNUP", any, u"FORM"},
                        {u"nameStr", u"s*", OleVariant(u"B*"), u"BUTTON"},
                        {u"title", u"e-mail \u30a2*", any, u"INPUT"},
                        {u"title", u"*\u30ec\u30b9", OleVariant(u"input"), u"INPUT"},
                        {u"id", u"*", OleVariant(u"P"), u"P"},
                        {u"nameStr", u"email", OleVariant(u"SELECT"), nullptr}};
  for (const auto& c : built) check(c);
}

}  // namespace
}  // namespace pw::web::test
