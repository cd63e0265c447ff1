// The ten checks against the real engine (CTest "checkpoints_engine"): small pages, each check's
// verdict and exact texts through the host's element nodes; Compare and Check of an element on a
// page object and on a page that went away; the example end to end through pwhost.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include <sys/wait.h>

#include "checkpoints/accessibility_checker.h"
#include "checkpoints/accessibility_item.h"
#include "checkpoints/common/checkpoint_keys.h"
#include "checkpoints/link_requests.h"
#include "browser/browser.h"
#include "browser/page_side/fresh_reads.h"
#include "core/automation/dispatch_helpers.h"
#include "openapps/extensions/node_utils.h"
#include "platform/kernel/clock.h"
#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "openapps/namemapping/name_mapping.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "tests/checkpoints/engine_suite.h"
#include "tests/support/engine_tests.h"
#include "tests/support/module_library.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "web/page/page_side.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

// The problems a check reports, as "message" or "message | details" (informational notes left
// out, as the checker leaves them out).
class RecordingChecker final : public TpwWebAccessibilityCheckpoints {
 public:
  explicit RecordingChecker(IcvBaseManager* manager) : TpwWebAccessibilityCheckpoints(manager, false, 3) {}
  void AddProblem(IUnknown*, WideStringView message, WideStringView details, bool informational) override {
    if (informational) return;
    problems.push_back(WideToUtf8(message) + (details.empty() ? "" : " | " + WideToUtf8(details)));
  }
  std::vector<std::string> problems;
};

// A check on a small page (its body, and its head): the verdict and the problems it gives.
struct CheckCase {
  const char* what;
  std::size_t check;
  std::string body;
  bool passed;
  std::vector<std::string> problems;
  std::string head = "<title>T</title>";
};

class RealEngineChecks : public TEngineSuite<RealEngineChecks> {
 protected:
  // Opens a page of that body (and head) and refreshes its element nodes.
  IpwSysNode* Open(const std::string& name, const std::string& body, const std::string& head = "<title>T</title>") {
    std::ofstream(dir_->Utf8File(name)) << "<!DOCTYPE html><html><head>" << head << "</head><body>" << body
                                        << "</body></html>";
    host_->Browsers().Navigate(*browser_, "file://" + dir_->Utf8File(name));
    auto* node = static_cast<IpwSysNodeEx*>(browser_->node.Get());
    EXPECT_EQ(node->Update(), S_OK);
    return node;
  }
  static std::string Path(const std::string& name) { return dir_->Utf8File(name); }
  // Each case's check on a page of its body (named by the prefix and its number): its verdict and
  // its problems.
  void ExpectVerdicts(const std::vector<CheckCase>& cases, const std::string& prefix) {
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      auto* page = Open(prefix + std::to_string(n++) + ".html", c.body, c.head);
      RecordingChecker checker(host_->Manager());
      VARIANT_BOOL passed = VARIANT_FALSE;
      ASSERT_EQ(checker.RunCheck(c.check, page, &passed), S_OK);
      EXPECT_EQ(passed != VARIANT_FALSE, c.passed);
      EXPECT_EQ(checker.problems, c.problems);
    }
  }
};

TEST_F(RealEngineChecks, EachCheckOnSmallPages) {
  std::ofstream(Path("there file.html")) << "x";
  const std::vector<CheckCase> cases = {
      {"alt",
       0,
       "<img id='a' src='x.png'><img id='b' src='x.png' alt=''><img id='c' src='x.png' alt='ok'>"
       "<input id='h' type='hidden'><input id='t' type='text' alt='name'>",
       false,
       // every input, whatever its type (a hidden one too), needs an ALT text
       {"The ALT attribute of the Image(\"a\") element is not properly specified.",
        "The ALT attribute of the Image(\"b\") element is not properly specified.",
        "The ALT attribute of the Textbox(\"h\") element is not properly specified."}},
      {"alt in a frame",
       0,
       "<iframe id='f' srcdoc=\"<img id='inner' src='x.png'>\"></iframe>",
       false,
       {"The ALT attribute of the Image(\"inner\") element is not properly specified."}},
      {"no mail link", 1, "<a id='l' href='x.html'>x</a>", false, {"The page contains no 'mailto' links."}},
      {"a mail link", 1, "<a id='m' href='MAILTO:a@b.test'>mail</a>", true, {}},
      {"sizes",
       2,
       "<img id='none' src='x.png' alt='a'><img id='both' src='x.png' alt='a' width='1' height='1'>"
       "<img id='one' src='x.png' alt='a' width='1'><img id='src' src='width-height.png' alt='a'>",
       false,
       {"The WIDTH and HEIGHT attributes of the Image(\"none\") image are not properly specified.",
        "The WIDTH and HEIGHT attributes of the Image(\"one\") image are not properly specified.",
        "The WIDTH and HEIGHT attributes of the Image(\"src\") image are not properly specified."}},
      {"no title", 3, "<p>x</p>", false, {"The page does not contain the TITLE element."}, ""},
      {"a title", 3, "<p>x</p>", true, {}},
      {"tab indexes",
       4,
       "<input id='h' type='HIDDEN'><input id='z' type='text' tabindex='0'><a id='good' href='#' tabindex='3'>g</a>"
       "<button id='b'>b</button><select id='s' tabindex='-1'></select><textarea id='t' tabindex='2'></textarea>",
       false,
       {"The TABINDEX attribute of the Textbox(\"z\") element is not properly specified.",
        "The TABINDEX attribute of the Button(\"b\") element is not properly specified.",
        "The TABINDEX attribute of the Select(\"s\") element is not properly specified."}},
      {"files",
       5,
       "<a id='there' href='there%20file.html'>a</a><a id='gone' href='gone.html'>b</a>"
       "<a id='q' href='gone.html?x=1'>c</a><a id='ftp' href='ftp://example.test/f'>d</a>"
       "<a id='js' href='javascript:void(0)'>e</a><a id='again' href='gone.html'>f</a>",
       false,
       {"The \"file://" + Path("gone.html") + "\" URL is not accessible."}},
      {"ActiveX",
       6,
       "<object id='o'></object><embed id='e' src='x.swf'>",
       false,
       {"Panel(\"o\") is an ActiveX object.", "Panel(\"e\") is an ActiveX object."}},
      {"applets", 7, "<applet id='a'></applet>", false, {"Panel(\"a\") is an APPLET element."}},
      {"multimedia",
       8,
       "<a id='big' href='ftp://x.test/s.MP3'>a</a><a id='query' href='ftp://x.test/s.mp3?x'>b</a>"
       "<a id='ogg' href='ftp://x.test/s.ogg'>c</a>",
       false,
       {"Link(\"big\") is a multimedia link. | ftp://x.test/s.MP3",
        "Link(\"ogg\") is a multimedia link. | ftp://x.test/s.ogg"}},
      {"server-side images",
       9,
       "<img id='map' src='map.png?x=1' alt='m'><img id='plain' src='p.png' alt='p'>",
       false,
       {"Image(\"map\") is a server-side image. | file://" + Path("map.png") + "?x=1"}},
  };
  ExpectVerdicts(cases, "case");
}

// Each check on a page written for it, whose elements' properties and attributes differ: what a
// check reads is the element's property where the engine's element has one (a trimmed and
// resolved address, a parsed tab index, a normalised type, the tag), its attribute where it has
// none (an applet's alt) or where the property is an object (an SVG link's href). The applet of
// the report (code and alt attributes) passes the alt check. What the page's own scripts give an
// element (an "alt" of an applet, an image's own "alt" over the engine's) is theirs: the checks
// read in the host's world apart, where the engine's element answers as the engine made it.
TEST_F(RealEngineChecks, EachCheckReadsWhatTheElementHasWherePropertyAndAttributeDiffer) {
  std::ofstream(Path("there file.html")) << "x";
  const std::vector<CheckCase> cases = {
      {"the applet of the report", 0, "<applet code='X.class' alt='An applet'></applet>", true, {}},
      {"alt",
       0,
       "<applet id='app' code='X.class' alt='An applet'></applet><applet id='bare' code='X.class'></applet>"
       "<applet id='given' code='X.class'></applet><img id='own' src='x.png' alt='the attribute'>"
       "<map name='m'><area id='ar' alt='area' href='#a'></map><input id='go' type='image' alt='go'>"
       "<script>document.getElementById('given').alt = 'set by the page';"
       "Object.defineProperty(document.getElementById('own'), 'alt', {value: ''});</script>",
       // "own": the engine's getter, not the page's own property of that name; "given": the engine's
       // applet has no "alt", so the member the page's script gave it is read as the page reads it
       // (what the page defines reaches every late-bound read), as a script's read of it is.
       false,
       {"The ALT attribute of the Panel(\"bare\") element is not properly specified."}},
      {"mailto: the property, trimmed",
       1,
       "<a id='rel' href='mailto-like.html'>r</a><a id='spaced' href='  MAILTO:a@b.test  '>m</a>",
       true,
       {}},
      {"mailto: an SVG link's attribute",
       1,
       "<a id='rel' href='mailto-like.html'>r</a>"
       "<svg width='20' height='20'><a id='svg' href='mailto:a@b.test'><text y='10'>m</text></a></svg>",
       true,
       {}},
      {"sizes",
       2,
       "<img id='styled' src='x.png' alt='s' style='width:5px;height:5px'>"
       "<img id='attrs' src='x.png' alt='a' width='3' height='4' style='width:9px;height:9px'>",
       false,
       {"The WIDTH and HEIGHT attributes of the Image(\"styled\") image are not properly specified."}},
      {"title", 3, "<p>x</p>", false, {"The page does not contain the TITLE element."}, "<title>   </title>"},
      {"tab indexes",
       4,
       "<a id='parsed' href='#' tabindex='5x'>p</a><button id='letters' tabindex='abc'>b</button>"
       "<select id='frac' tabindex='3.7'></select><input id='hid' type='HIDDEN'>"
       "<input id='bogus' type='bogus' tabindex='2'><textarea id='neg' tabindex='-1'></textarea>",
       false,
       {"The TABINDEX attribute of the Button(\"letters\") element is not properly specified.",
        "The TABINDEX attribute of the Textarea(\"neg\") element is not properly specified."}},
      {"links",
       5,
       "<a id='there' href='  there%20file.html '>a</a><a id='gone' href='gone.html'>b</a>",
       false,
       {"The \"file://" + Path("gone.html") + "\" URL is not accessible."}},
      {"ActiveX",
       6,
       "<object id='o' tagname='div'></object><embed id='e' tagname='div'><div id='d' tagname='object'></div>",
       false,
       {"Panel(\"o\") is an ActiveX object.", "Panel(\"e\") is an ActiveX object."}},
      {"applets",
       7,
       "<applet id='a' tagname='div'></applet><div id='fake' tagname='applet'></div>",
       false,
       {"Panel(\"a\") is an APPLET element."}},
      {"multimedia",
       8,
       "<a id='big' href='song.MP3 '>a</a><a id='frag' href='s.wav#t'>b</a>",
       false,
       {"Link(\"big\") is a multimedia link. | file://" + Path("song.MP3")}},
      {"server-side images",
       9,
       "<img id='map' src=' map.png?x=1 ' alt='m'><img id='plain' src='p.png' alt='p' data-src='q.png?x'>",
       false,
       {"Image(\"map\") is a server-side image. | file://" + Path("map.png") + "?x=1"}},
  };
  ExpectVerdicts(cases, "differ");
}

// Compare and Check of an element with a page object: the problems each posted (Compare) or
// collected into one entry (Check); then the page goes away.
// A page that navigates during the link check (here at its first request, every address
// answering 200) fails the check, alone or in a run after the walk, with the reason: the links
// after the first were never checked. An unchanged page passes.
TEST_F(RealEngineChecks, APageThatChangesUnderACheckFailsIt) {
  struct Requests final : TLinkRequester {
    std::function<void()> atFirst;
    int count = 0;
    std::int32_t Request(const std::string&) override {
      if (count++ == 0 && atFirst) atFirst();
      return 200;
    }
  };
  std::ofstream(Path("away.html")) << "<!DOCTYPE html><html><head><title>A</title></head><body><p>away</p></body>"
                                      "</html>";
  const std::string links = "<img src='x.png' alt='x'><a href='http://127.0.0.1:9/a'>a</a>"
                            "<a href='http://127.0.0.1:9/b'>b</a><a href='http://127.0.0.1:9/c'>c</a>";
  auto linksOrAlt = [](const GUID& key) {
    return key == kAccessibilityChecks[0].key || key == kAccessibilityChecks[5].key;
  };
  for (bool navigates : {false, true}) {
    for (bool inRun : {false, true}) {
      SCOPED_TRACE(testing::Message() << "navigates " << navigates << ", in a run " << inRun);
      auto* page = Open("links.html", links);
      RecordingChecker checker(host_->Manager());
      auto requests = std::make_shared<Requests>();
      if (navigates) requests->atFirst = [&] { host_->Browsers().Navigate(*browser_, "file://" + Path("away.html")); };
      checker.SetLinkRequester(requests);
      bool passed = false;
      if (inRun) {
        passed = RunAccessibilityChecks(checker, linksOrAlt, page);
      } else {
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(checker.CheckLinks(page, &result), S_OK);
        passed = result != VARIANT_FALSE;
      }
      EXPECT_EQ(passed, !navigates);
      EXPECT_EQ(checker.problems,
                navigates ? std::vector<std::string>{"The page changed during the check."} : std::vector<std::string>{});
    }
  }
}

TEST_F(RealEngineChecks, CompareAndCheckOnAPageObjectAndOneThatWentAway) {
  auto* page = Open("element.html", "<img id='logo' src='x.png'>");
  GUID key{};
  ASSERT_EQ(CreateGuid(key), S_OK);
  auto item = MakeObject<TpwWebAccProjectItem>(nullptr, kWebAccessibilityType, key);
  ASSERT_EQ(item->Initialize(host_->Manager()), S_OK);
  item->AddTask(kAccessibilityChecks[0].key);  // alt
  item->AddTask(kAccessibilityChecks[3].key);  // title
  const std::size_t before = host_->Log().Entries().size();
  EXPECT_FALSE(item->RunCompare(page, true, 3));
  EXPECT_FALSE(item->RunCheck(page));
  auto entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 2);
  EXPECT_EQ(entries[before].kind, host::LogEntry::Error);
  EXPECT_EQ(entries[before].text, u"The ALT attribute of the Image(\"logo\") element is not properly specified.");
  EXPECT_EQ(entries[before].priority, kCheckpointLogPriority);
  EXPECT_EQ(entries[before + 1].kind, host::LogEntry::Error);
  EXPECT_NE(entries[before + 1].text.find(u"failed. See Additional Information"), WideString::npos);
  EXPECT_EQ(
      entries[before + 1].additionalText.substr(0, 70),
      WideString(u"The ALT attribute of the Image(\"logo\") element is not properly specified. Sys").substr(0, 70));

  // Only passing checks: the pass message and the checkpoint entry.
  item->RemoveTask(kAccessibilityChecks[0].key);
  EXPECT_TRUE(item->RunCompare(page, true, 3));
  EXPECT_TRUE(item->RunCheck(page));
  entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 4);
  EXPECT_EQ(entries[before + 2].kind, host::LogEntry::Message);
  EXPECT_NE(entries[before + 2].text.find(u"checkpoint has beed passed successfully."), WideString::npos);
  EXPECT_EQ(entries[before + 3].kind, host::LogEntry::Checkpoint);
  EXPECT_NE(entries[before + 3].text.find(u"\" passed."), WideString::npos);

  // No page object and no moniker: the page does not exist; nothing is checked.
  EXPECT_FALSE(item->RunCompare(nullptr, true, 3));
  entries = host_->Log().Entries();
  ASSERT_EQ(entries.size(), before + 5);
  EXPECT_EQ(entries.back().text, u"The page does not exist.");

  // A page node that left the tree.
  ComPtr<IpwSysNode> gone;
  {
    auto other = host_->Browsers().Launch(host::BrowserKind::Chrome, "file://" + Path("element.html"));
    gone = ComPtr<IpwSysNode>(static_cast<IpwSysNodeEx*>(other->node.Get()));
  }
  host_->Browsers().CloseAll();
  EXPECT_FALSE(item->RunCheck(gone.Get()));
  entries = host_->Log().Entries();
  EXPECT_NE(entries.back().additionalText.find(u"The page does not exist."), WideString::npos);
  item->Finalize();
  browser_ = host_->Browsers().Launch(host::BrowserKind::Chrome);
}

// The element objects answer the checks' reads from the page's last tree read while that read
// holds (less than 50 ms of the host clock ago, no other engine call since:
// browser/page_side/fresh_reads.h); after that they read the element again. The page's document
// object is kept for its document.
// The host's pick over a tested browser's window: the element under the point (the page's
// elementFromPoint less the window's origin), the page where no element with a test object lies,
// nothing beside the window; where an element lies on screen is what the pick there answers.
TEST_F(RealEngineChecks, ThePickOverTheBrowsersWindowAnswersThePagesElementThere) {
  auto* page = Open("pick.html",
                    "<div style='height:40px'></div><img id='logo' src='x.png' width='60' height='30'>"
                    "<p><a id='go' href='#'>go</a></p>");
  auto& windows = host_->Windows();
  const auto window = static_cast<std::int32_t>(browser_->window);
  windows.SetWindowRects(window, {100, 50, 900, 650}, {100, 50, 900, 650});
  auto image = browser_->node->FindChild(
      [](const host::TSysNode& n) { return n.MemberValue(u"ObjectIdentifier").AsString() == u"logo"; });
  ASSERT_TRUE(image);
  std::string error;
  const auto centre = host_->Browsers().ScreenCentreOf(windows, *image, error);
  ASSERT_TRUE(centre) << error;
  const auto body = static_cast<std::int32_t>(8);  // the body's margin
  EXPECT_EQ(*centre, (std::pair{100 + body + 30, 50 + body + 40 + 15}));
  EXPECT_EQ(host_->Browsers().ScreenCentreOf(windows, *browser_->node, error), (std::pair{500, 350}));
  auto at = [&](std::int32_t x, std::int32_t y) {
    ComPtr<IpwSysNode> node;
    EXPECT_EQ(host_->ObjectTree().GetObjectAtPoint(x, y, node.Put()), S_OK);
    return node ? GetNodeKey(node.Get()) : GUID_NULL;
  };
  EXPECT_EQ(at(centre->first, centre->second), image->Key());
  EXPECT_EQ(at(880, 630), browser_->node->Key());  // the body: no test object, the page
  EXPECT_EQ(at(99, 300), GUID_NULL);               // beside the window
  EXPECT_EQ(GetNodeKey(page), browser_->node->Key());
  // An object of no tested page has no place on screen.
  EXPECT_FALSE(host_->Browsers().ScreenCentreOf(windows, *host_->ObjectTree().Root(), error));
  EXPECT_EQ(error, "the object is not of a tested page");
  windows.SetWindowRects(window, {}, {});
}

TEST_F(RealEngineChecks, ElementReadsComeFromTheTreeReadUntilThePageChanges) {
  ManualClock clock(1000);
  host::TestHostOptions o;
  o.interactive = false;
  o.clock = &clock;
  host::TestHost host(o);
  std::ofstream(Path("snapshot.html")) << "<!DOCTYPE html><html><head><title>S</title></head><body>"
                                          "<img id='a' src='x.png' alt='one' width='5'></body></html>";
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + Path("snapshot.html"));
  auto* page = static_cast<IpwSysNodeEx*>(tested->node.Get());
  ASSERT_EQ(page->Update(), S_OK);
  TpwSysNodeChildren children;
  GetSysNodeChildren(page, false, children);
  ASSERT_EQ(children.size(), 1u);
  auto element = SafeUnwrapSysNode(children[0].Get());
  auto calls = [&] { return host.Browsers().Engine().Conn().CallsSent(); };
  auto read = [&](const char16_t* name) { return DispGetProperty(element.Get(), name, OleVariant(u"?")).AsString(); };
  auto attribute = [&](const char16_t* name) {
    return DispCallMethod(element.Get(), u"getAttributeNode", std::array{OleVariant(name)}, OleVariant(u"?"));
  };
  const auto before = calls();
  EXPECT_EQ(read(u"alt"), u"one");
  EXPECT_EQ(read(u"tagName"), u"IMG");
  EXPECT_TRUE(read(u"SRC").ends_with(u"/x.png"));
  const OleVariant width = attribute(u"width");
  ASSERT_EQ(width.Type(), VT_DISPATCH);
  EXPECT_EQ(DispGetProperty(width.Get().pdispVal, u"value", OleVariant()).AsString(), u"5");
  EXPECT_TRUE(DispGetProperty(width.Get().pdispVal, u"specified", OleVariant(false)).AsBool());
  EXPECT_TRUE(attribute(u"height").IsNull());
  EXPECT_EQ(calls(), before);  // no round trip
  clock.Advance(300);
  EXPECT_EQ(read(u"alt"), u"one");
  // Too old: the element answers (its handle, the read, and the name looked up where no element of
  // its class was asked for it before).
  EXPECT_GE(calls(), before + 2);
  EXPECT_LE(calls(), before + 3);
  tested->page->Evaluate(
      "document.getElementById('a').alt = 'two'; document.getElementById('a').removeAttribute('width')");
  clock.Advance(300);
  EXPECT_EQ(read(u"alt"), u"two");  // the element itself answers after the change
  EXPECT_TRUE(attribute(u"width").IsNull());
  ASSERT_EQ(page->Update(), S_OK);
  const auto updated = calls();
  EXPECT_EQ(read(u"alt"), u"two");
  EXPECT_EQ(calls(), updated);  // from the new tree read again

  // The page's document object is kept while the page shows that document (the title check asks
  // for it at every run); another document gives another object.
  auto native = SafeUnwrapSysNode(page);
  auto document = [&] { return VarToDispatch(DispGetProperty(native.Get(), u"contentDocument", {}).Get()); };
  auto title = [&](IDispatch* d) { return DispGetProperty(d, u"title", OleVariant(u"?")).AsString(); };
  auto first = document();
  ASSERT_TRUE(first);
  const auto kept = calls();
  EXPECT_EQ(document().Get(), first.Get());
  EXPECT_EQ(calls(), kept);
  EXPECT_EQ(title(first.Get()), u"S");
  std::ofstream(Path("other.html")) << "<!DOCTYPE html><html><head><title>T</title></head><body></body></html>";
  host.Browsers().Navigate(*tested, "file://" + Path("other.html"));
  auto second = document();
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(title(second.Get()), u"T");
  host.Browsers().CloseAll();
}

// A run of the ten checks right after the page's tree read costs no round trip: the title comes
// from that read as the elements' reads do, on the same terms (fresh_reads.h: less than 50 ms of
// the host clock, no other engine call since); once that time passed, each element is read anew.
// A title getter the page's script defined does not reach the host's world apart: the checks read
// the document's own title, and the getter does not run.
TEST_F(RealEngineChecks, ARunOfTheTenChecksOnAnUnchangedPageCostsNoRoundTrip) {
  ManualClock clock(1000);
  host::TestHostOptions o;
  o.interactive = false;
  o.clock = &clock;
  host::TestHost host(o);
  std::ofstream(Path("target.html")) << "x";
  std::ofstream(Path("trips.html")) << "<!DOCTYPE html><html><head><title>Trips</title></head><body>"
                                       "<img id='i' src='x.png' alt='a' width='1' height='1'>"
                                       "<a id='l' href='target.html' tabindex='1'>l</a><div><input id='t' "
                                       "type='text' alt='t' tabindex='2'></div><a href='mailto:a@b.test' "
                                       "tabindex='3'>m</a></body></html>";
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + Path("trips.html"));
  auto* page = static_cast<IpwSysNodeEx*>(tested->node.Get());
  ASSERT_EQ(page->Update(), S_OK);
  auto calls = [&] { return host.Browsers().Engine().Conn().CallsSent(); };
  auto all = [](const GUID&) { return true; };
  RecordingChecker first(host.Manager());
  EXPECT_TRUE(RunAccessibilityChecks(first, all, page));  // the names resolved, the levels read
  EXPECT_EQ(first.problems, std::vector<std::string>{});
  // The first of these runs comes after the reads grew old (the host clock moved on): it reads
  // the elements anew; the others follow a tree read.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    if (run == 0) clock.Advance(300);
    else ASSERT_EQ(page->Update(), S_OK);
    RecordingChecker checker(host.Manager());
    const auto before = calls();
    EXPECT_TRUE(RunAccessibilityChecks(checker, all, page));
    if (run == 0) EXPECT_GT(calls() - before, 1);
    else EXPECT_EQ(calls() - before, 0);
    EXPECT_EQ(checker.problems, std::vector<std::string>{});
  }
  // On a new document the run right after its tree read costs one call, the new document's
  // object: taking its handle ends nothing that read keeps. A change of the page's after the tree
  // read is judged as it is now (the change's call ends it).
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed after the tree read" : "unchanged");
    host.Browsers().Navigate(*tested, "file://" + Path("trips.html"));
    ASSERT_EQ(page->Update(), S_OK);
    if (changed) tested->page->Evaluate("document.getElementById('i').removeAttribute('alt')");
    RecordingChecker renewed(host.Manager());
    const auto before = calls();
    EXPECT_EQ(RunAccessibilityChecks(renewed, all, page), !changed);
    if (!changed) {
      EXPECT_EQ(calls() - before, 1);
      EXPECT_EQ(renewed.problems, std::vector<std::string>{});
    } else {
      EXPECT_EQ(renewed.problems,
                std::vector<std::string>{"The ALT attribute of the Image(\"i\") element is not properly specified."});
    }
  }
  // The page's own change of its title: the run after it sees the new title (a call went to the
  // engine since the count was confirmed), an empty one fails the check.
  tested->page->Evaluate("document.title = ''");
  RecordingChecker untitled(host.Manager());
  EXPECT_FALSE(RunAccessibilityChecks(untitled, all, page));
  EXPECT_EQ(untitled.problems, std::vector<std::string>{"The page does not contain the TITLE element."});
  tested->page->Evaluate("document.title = 'Trips'");
  ASSERT_EQ(page->Update(), S_OK);
  // A title getter of the page's that would take the link's tab index away is not run: the checks
  // read the document's own title, the link keeps its tab index.
  tested->page->Evaluate(
      "Object.defineProperty(document, 'title', {configurable: true, get() { "
      "document.getElementById('l').setAttribute('tabindex', '-1'); return 'Got'; }})");
  RecordingChecker changed(host.Manager());
  EXPECT_TRUE(RunAccessibilityChecks(changed, all, page));
  EXPECT_EQ(changed.problems, std::vector<std::string>{});
  EXPECT_EQ(tested->page->Evaluate("document.getElementById('l').getAttribute('tabindex')").object.value("value", ""),
            "1");
  host.Browsers().CloseAll();
}

// A run of the ten checks, and one check alone, on a page of many elements whose tree read grew
// old (the host clock moved on) reads the elements in one call: the run costs that call and the
// title's, the check alone the one call, whatever the number of elements; their problems are those
// of a run right after the tree read (no call at all).
TEST_F(RealEngineChecks, AReadOfAllElementsAtTheCheckStartBoundsItsRoundTrips) {
  ManualClock clock(1000);
  host::TestHostOptions o;
  o.interactive = false;
  o.clock = &clock;
  host::TestHost host(o);
  std::ofstream(Path("target.html")) << "x";
  std::string body;
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0: body += "<img id='i" + n + "' src='p" + n + ".png'" + (i % 12 ? " alt='a' width='1'" : "") + ">"; break;
      case 1: body += "<a id='l" + n + "' href='target.html'" + (i % 5 ? " tabindex='1'" : "") + ">l</a>"; break;
      case 2: body += "<div><input id='t" + n + "' type='text' alt='t' tabindex='2'></div>"; break;
      case 3: body += "<a id='m" + n + "' href='clip" + n + ".mp3' tabindex='1'>m</a>"; break;
      case 4: body += "<img id='s" + n + "' src='map.png?" + n + "' alt='s' width='1' height='1'>"; break;
      default: body += "<p>p" + n + "</p>";
    }
  }
  std::ofstream(Path("many.html")) << "<!DOCTYPE html><html><head><title>Many</title></head><body>" << body
                                   << "</body></html>";
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + Path("many.html"));
  auto* page = static_cast<IpwSysNodeEx*>(tested->node.Get());
  auto calls = [&] { return host.Browsers().Engine().Conn().CallsSent(); };
  auto all = [](const GUID&) { return true; };
  RecordingChecker warm(host.Manager());
  ASSERT_EQ(page->Update(), S_OK);
  RunAccessibilityChecks(warm, all, page);  // the names resolved, the levels read
  ASSERT_EQ(page->Update(), S_OK);
  RecordingChecker fresh(host.Manager());
  auto before = calls();
  EXPECT_FALSE(RunAccessibilityChecks(fresh, all, page));
  EXPECT_EQ(calls() - before, 0);  // right after the tree read: from it
  // ALT texts, the mail link, sizes, tab indexes, the sound files, sound links, server-side images
  EXPECT_EQ(fresh.problems.size(), 50u + 1u + 100u + 20u + 100u + 100u + 100u);
  EXPECT_EQ(fresh.problems, warm.problems);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    clock.Advance(300);
    RecordingChecker old(host.Manager());
    before = calls();
    EXPECT_FALSE(RunAccessibilityChecks(old, all, page));
    EXPECT_LE(calls() - before, 2);  // the elements' read and the title's
    EXPECT_EQ(old.problems, fresh.problems);
  }
  for (std::size_t check : {0u, 2u, 4u, 8u, 9u}) {
    SCOPED_TRACE(check);
    clock.Advance(300);
    RecordingChecker alone(host.Manager());
    VARIANT_BOOL passed = VARIANT_TRUE;
    before = calls();
    ASSERT_EQ(alone.RunCheck(check, page, &passed), S_OK);
    EXPECT_EQ(calls() - before, 1);
    EXPECT_EQ(passed, VARIANT_FALSE);
    EXPECT_FALSE(alone.problems.empty());
  }
  host.Browsers().CloseAll();
}

// A check after the page changed its elements since the page's last tree read (whether the read
// is still young by the host clock or not) judges the elements as they are now: no verdict of what
// the tree read saw.
TEST_F(RealEngineChecks, ACheckJudgesWhatThePageChangedAfterTheLastTreeRead) {
  ManualClock clock(1000);
  host::TestHostOptions o;
  o.interactive = false;
  o.clock = &clock;
  host::TestHost host(o);
  std::ofstream(Path("target.html")) << "x";
  std::ofstream(Path("x.wav")) << "x";
  std::ofstream(Path("changing.html"))
      << "<!DOCTYPE html><html><head><title>C</title></head><body>"
         "<img id='i' src='x.png' alt='a' width='1' height='1'><a id='l' href='target.html' tabindex='1'>l</a>"
         "<input id='t' type='text' alt='t' tabindex='2'><a id='m' href='mailto:a@b.test' tabindex='3'>m</a>"
         "</body></html>";
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + Path("changing.html"));
  auto* page = static_cast<IpwSysNodeEx*>(tested->node.Get());
  auto all = [](const GUID&) { return true; };
  struct Change {
    const char* what;
    std::string script;
    std::vector<std::string> problems;
  };
  const Change changes[] = {
      {"no change", "", {}},
      {"an ALT text gone",
       "document.getElementById('i').removeAttribute('alt')",
       {"The ALT attribute of the Image(\"i\") element is not properly specified."}},
      {"a size gone",
       "document.getElementById('i').removeAttribute('height')",
       {"The WIDTH and HEIGHT attributes of the Image(\"i\") image are not properly specified."}},
      {"a tab index gone",
       "document.getElementById('t').removeAttribute('tabindex')",
       {"The TABINDEX attribute of the Textbox(\"t\") element is not properly specified."}},
      {"a link to a sound",
       "document.getElementById('l').setAttribute('href', 'x.wav')",
       {"Link(\"l\") is a multimedia link. | file://" + Path("x.wav")}},
      {"a server-side image",
       "document.getElementById('i').src = 'x.png?1'",
       {"Image(\"i\") is a server-side image. | file://" + Path("x.png?1")}},
      {"no mail link", "document.getElementById('m').href = 'target.html'", {"The page contains no 'mailto' links."}},
  };
  for (const bool young : {true, false}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(testing::Message() << change.what << (young ? ", the tree read young" : ", the tree read old"));
      host.Browsers().Navigate(*tested, "file://" + Path("changing.html"));
      ASSERT_EQ(page->Update(), S_OK);
      if (!change.script.empty()) tested->page->Evaluate(change.script);
      if (!young) clock.Advance(300);
      RecordingChecker checker(host.Manager());
      EXPECT_EQ(RunAccessibilityChecks(checker, all, page), change.problems.empty());
      EXPECT_EQ(checker.problems, change.problems);
    }
  }
  host.Browsers().CloseAll();
}

// The title's read through the page side answers what the late-bound read of "title" answers: the
// document's own title as the engine's getter gives it in the host's world apart, whatever the
// page's script made of the title member (its own value, getter or method, a getter of
// Document.prototype, none), in one round trip; right after the page's tree read in none (the
// title that read brought, fresh for 50 ms of the host clock), 50 ms of it later in one again.
TEST_F(RealEngineChecks, TheTitleReadAnswersAsTheLateBoundRead) {
  struct Case {
    const char* what;
    std::string script;           // run on the page before the reads
    std::optional<VARTYPE> type;  // none: only as the late-bound read answers
    std::u16string text;          // "?" the default
    bool kept = false;            // answered from the tree read
  };
  const Case cases[] = {
      {"a title", "", VT_BSTR, u"T", true},
      {"an empty title", "document.querySelector('title').remove()", VT_BSTR, u"", true},
      {"a title set by the page", "document.title = 'Set'", VT_BSTR, u"Set", true},
      {"a change count the page spoilt", "window.__pwChanges = '7:x'", VT_BSTR, u"T", true},
      {"a number", "Object.defineProperty(document, 'title', {value: 5})", VT_BSTR, u"T", true},
      {"null", "Object.defineProperty(document, 'title', {value: null})", VT_BSTR, u"T", true},
      {"a method", "Object.defineProperty(document, 'title', {value: function() { return 'called'; }})", VT_BSTR, u"T",
       true},
      {"an object", "Object.defineProperty(document, 'title', {value: {a: 1}})", VT_BSTR, u"T", true},
      {"a getter that raises", "Object.defineProperty(document, 'title', {get() { throw new Error('no'); }})", VT_BSTR,
       u"T", true},
      {"a getter of the page's",
       "Object.defineProperty(Document.prototype, 'title', {get() { return 'own'; }, configurable: true})", VT_BSTR,
       u"T", true},
      {"no title member", "delete Document.prototype.title", VT_BSTR, u"T", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* page = Open("title.html", "<p>t</p>");
    if (!c.script.empty()) browser_->page->Evaluate(c.script);
    const auto document = PageDocument(page);
    ASSERT_TRUE(document);
    const OleVariant lateBound = DispGetProperty(document.Get(), u"title", OleVariant(u"?"));
    // The host clock stands still from here on but where the test moves it: whether the kept title
    // answers is decided by it, not by how long the machine takes between the two reads.
    ManualClock clock(5000);
    ScopedClock scoped(clock);
    for (const std::string when : {"after other calls", "after the tree read", "50 ms after the tree read"}) {
      SCOPED_TRACE(when);
      const bool afterTreeRead = when == "after the tree read";
      if (when != "after other calls") {
        ASSERT_EQ(browser_->node->Update(), S_OK);
      }
      if (when == "50 ms after the tree read") clock.Advance(browser::page_side::kFreshReadMs);
      const auto before = host_->Browsers().Engine().Conn().CallsSent();
      const OleVariant answer = web::page_side::DocumentTitle(document.Get(), OleVariant(u"?"));
      if (c.type == VT_BSTR && c.text != u"?") {
        EXPECT_EQ(host_->Browsers().Engine().Conn().CallsSent() - before, afterTreeRead && c.kept ? 0 : 1);
      }
      EXPECT_EQ(answer.Type(), lateBound.Type());
      if (c.type) {
        EXPECT_EQ(answer.Type(), *c.type);
      }
      if (c.type == VT_BSTR || c.type == VT_I4) {
        EXPECT_EQ(answer.AsString(), lateBound.AsString());
        EXPECT_EQ(answer.AsString(), c.text);
      }
    }
  }
}

TEST(RealEngineCheckpointExample, TheAccessibilityExampleEndToEnd) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), source = test::SourceDir(), project = dir.Utf8File("a/A.pwp");
  int status = 0;
  std::string out =
      test::RunCommand(host + "/pwhost checkpoint add " + project +
                         " accessibility PageChecks --page 'Sys.Browser(\"chrome\").Page(\"*a11y.html\")'",
                     status);
  ASSERT_EQ(status, 0) << out;
  out = test::RunCommand(host + "/pwhost run " + source + "/examples/web-accessibility.js --project " + project +
                           " --browser chrome --url " + source + "/examples/web/a11y.html",
                       status);
  EXPECT_EQ(status, 1) << out;  // the checks' errors fail the test
  EXPECT_NE(out.find("pwhost run: the test failed: the log has 12 errors\n"), std::string::npos) << out;
  const std::string url = "file://" + source + "/examples/web/a11y.html";
  const std::string expected[] = {
      "Error: The ALT attribute of the Image(\"logo\") element is not properly specified. "
      "(Sys.Browser(\"chrome\").Page(\"" +
          url + "\").Image(\"logo\"))\n",
      "Error: The page contains no 'mailto' links.",
      "Error: The WIDTH and HEIGHT attributes of the Image(\"logo\") image are not properly specified.",
      "Error: The page does not contain the TITLE element.",
      "Error: The TABINDEX attribute of the Button(\"go\") element is not properly specified.",
      "Error: The \"file://" + source + "/examples/web/missing.html\" URL is not accessible.",
      "Error: Panel(\"player\") is an ActiveX object.",
      "Error: Panel(\"app\") is an APPLET element.",
      "Error: Link(\"song\") is a multimedia link. (ftp://example.test/song.mp3",
      "Error: Image(\"map\") is a server-side image.",
      "Error: The web accessibility checkpoint \"PageChecks\" failed. See Additional Information for details.",
      "Message: Compare: false, Check: false\n",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
  EXPECT_EQ(out.find("a11y.html\").Panel(1).Link(\"self\")"), std::string::npos) << out;  // the link that passes
}

// The finder of the docked editor dragged onto the example's image by the UI action: the host's
// pick over the browser's window takes the image, the editor walks up to its page and shows the
// page's name, and the host's save before the project's writes it as the element's page.
TEST(RealEngineCheckpointExample, TheFinderPicksThePageOfTheExamplesImage) {
  if (!test::EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test checkpoints_engine";
  test::ScratchDir dir;
  const std::string host = test::HostDir(), source = test::SourceDir(), project = dir.Utf8File("a/A.pwp");
  int status = 0;
  std::string out =
      test::RunCommand(host + "/pwhost checkpoint add " + project +
                         " accessibility PageChecks --page 'Sys.Browser(\"chrome\").Page(\"*other.html\")'",
                     status);
  ASSERT_EQ(status, 0) << out;
  const std::string page = "Sys.Browser(\"chrome\").Page(\"file://" + source + "/examples/web/a11y.html\")";
  out = test::RunCommand(host + "/pwhost checkpoint edit " + project + " PageChecks --browser chrome --url " + source +
                           "/examples/web/a11y.html --do 'pick Sys.Browser(\"chrome\").Page(\"*a11y.html\")"
                           ".Find(\"id\",\"logo\")' 2>&1",
                       status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("text\tedURL\t" + page + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("page\t" + page + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("host\tminimize"), std::string::npos) << out;
  out = test::RunCommand(host + "/pwhost checkpoint list " + project, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page=" + page), std::string::npos) << out;
  // An expression that names no object of the tree fails the action.
  out = test::RunCommand(host + "/pwhost checkpoint edit " + project + " PageChecks --browser chrome --url " + source +
                           "/examples/web/a11y.html --do 'pick 1 + 1' 2>&1",
                       status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("--do 1: pick 1 + 1: the expression names no object of the host's tree"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace pw::checkpoints
