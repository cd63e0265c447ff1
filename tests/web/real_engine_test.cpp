// The navigation slices against the real engine (CTest "web_engine", label "engine"): a browser
// process sent to local pages by ToUrl, the page node it answers and the log entry.
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/automation/dispatch_helpers.h"
#include "host/browsers/browsers.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/nav_fixture.h"
#include "web/navigation/canonical_url.h"
#include "web/navigation/ie_browser_events.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/process_to_url.h"
#include "web/navigation/window_helpers.h"
#include "tests/support/engine_tests.h"

namespace pw::web::test {
namespace {

using pw::test::EngineTestsWanted;

// Gives the tests two small local pages in a scratch folder and a run state of "running". A test
// launches Chrome on first.html through the host and reaches second.html either by the ToUrl slice
// or by the host's own Navigate. It then compares what the browser shows with what the page node,
// the log or the event state machine reports.
class RealEngineNavigation : public NavTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so without the engine
    // tests no page is written and no browser is started.
    if (!EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test web_engine";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a browser can ask for it.
    std::ofstream(dir.Utf8File("first.html")) << "<html><head><title>First</title></head><body>1</body></html>";
    std::ofstream(dir.Utf8File("second.html")) << "<html><head><title>Second</title></head><body>2</body></html>";
  }
  std::string Url(const std::string& name) { return "file://" + dir.Utf8File(name); }

  pw::test::ScratchDir dir;
  // As a member of the derived class it is built after the base's host and destroyed before it, so
  // the run state it refers to is there for its whole life.
  host::ScopedRunState run{host.RunState(), keys::kRunStateRunning};
};

// Takes the path a script takes: the slice is added to the process node, called by name through
// that node, and its answer is compared with the page node the launch created. Document title, log
// entry and the page searches are then checked against the same navigation.
TEST_F(RealEngineNavigation, ToUrlOfTheBrowserProcessNavigatesItsPage) {
  auto chrome = host.Browsers().Launch(host::BrowserKind::Chrome, Url("first.html"));
  // The launch answers with the page's node; the browser process, which ToUrl belongs to, is the
  // node above it.
  auto process = chrome->node->Parent();
  ASSERT_TRUE(process);
  // The second argument is the Internet Explorer flag, false for Chrome. The slices tests pass the
  // same flag as "ie".
  auto slice = MakeObject<TpwWebProcessToUrlMethod>(Manager(), false);
  OleCheck(process->AddExtension(IpwWebPageLocator2::iid, static_cast<IDispatch*>(slice->Dispatch()), GUID_NULL, 0));

  // The page the browser shows is found by the same search the slice uses.
  EXPECT_EQ(FindVisibleBrowserPage(Node(process), Manager()).Get(), Node(chrome->node));

  const WideString second = Utf8ToWide(Url("second.html"));
  const OleVariant args[] = {OleVariant(second)};
  // The call goes to the node and not to the slice, so it succeeds only if the node finds ToUrl
  // among its extensions. No wait time is given.
  OleVariant result = DispInvoke(static_cast<IpwSysNodeEx*>(process.Get()), u"ToUrl", args);
  auto page = VarToDispatch(result.Get());
  ASSERT_TRUE(page);
  // COM promises one fixed pointer per object only for IUnknown; pointers to other interfaces of
  // one object may differ. Both sides are therefore queried for IUnknown before they are compared.
  EXPECT_EQ(QueryAs<IUnknown>(page.Get()).Get(), QueryAs<IUnknown>(Node(chrome->node)).Get());
  EXPECT_EQ(NodeText(page.Get(), u"URL"), second);
  // The title comes from the browser's document and not from the node, so it proves that the
  // second page was really loaded and not merely recorded as the node's URL.
  OleVariant title = DispGetProperty(host.Browsers().Document(*chrome).Get(), u"title", OleVariant());
  EXPECT_EQ(title.AsString(), u"Second");
  auto entries = host.Log().Entries();
  // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
  ASSERT_FALSE(entries.empty());
  // Only the start of the sentence is compared because the log may shorten a long URL in its text.
  // The full URL is looked for in the additional text.
  EXPECT_NE(entries.back().text.find(u"Navigating to the "), WideString::npos);
  EXPECT_NE(entries.back().additionalText.find(u"URL: " + second), WideString::npos);
  // The host names it Page("url") and "Page" (the front browser's).
  auto named = FindPageByIdentification(Manager(), PageIdentification(second));
  EXPECT_EQ(QueryAs<IUnknown>(named.Get()).Get(), QueryAs<IUnknown>(Node(chrome->node)).Get());
  auto front = FindPageByIdentification(Manager(), u"Page");
  EXPECT_EQ(QueryAs<IUnknown>(front.Get()).Get(), QueryAs<IUnknown>(Node(chrome->node)).Get());
  // The page is found by its URL below the process.
  EXPECT_EQ(FindPageByProperty(Node(process), GUID_NULL, second, false, Manager()).Get(), Node(chrome->node));
}

// Opens a real alert, has it closed by CloseUnexpectedWindows and checks three traces of that: the
// browser's closed event, the cleared window handle and one warning in the log.
TEST_F(RealEngineNavigation, AnAlertIsClosedAsAnUnexpectedWindow) {
  auto chrome = host.Browsers().Launch(host::BrowserKind::Chrome, Url("first.html"));
  auto process = chrome->node->Parent();
  std::int32_t pid = 0;
  // CloseUnexpectedWindows is told the process by its id, so the id is read from the process node
  // first.
  ASSERT_EQ(QueryAs<IpwSysObjectProcess>(static_cast<IpwSysNodeEx*>(process.Get()))->GetProcessId(&pid), S_OK);
  EXPECT_FALSE(CloseUnexpectedWindows(Manager(), pid));  // nothing to close yet
  // A promise can be set once and a second set_value throws, so this relies on one dialog being
  // opened and closed during the test.
  std::promise<void> opened, closed;
  // The listener has to be in place before the script runs, or the opened event could pass unheard
  // and the wait below would time out.
  chrome->events->Listen([&](const browser::page_side::BrowserEvent& e) {
    if (e.kind == browser::page_side::BrowserEventKind::DialogOpened) opened.set_value();
    if (e.kind == browser::page_side::BrowserEventKind::DialogClosed) closed.set_value();
  });
  // alert blocks the page's script until the dialog is gone. Put into a timer, it starts after
  // Evaluate has its answer; called directly, Evaluate would wait for a dialog that nobody has
  // closed yet.
  chrome->page->Evaluate("setTimeout(() => alert('Hello'), 0)");
  // The limit of 20 seconds turns a missing event into a failure instead of a hanging test.
  ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_NE(chrome->dialogWindow, 0);
  // Counted just before the call, so the "before + 1" below means that closing the dialog posted
  // exactly one entry.
  const auto before = host.Log().Entries().size();
  EXPECT_TRUE(CloseUnexpectedWindows(Manager(), pid));
  // The browser reports the closing by an event of its own, so the handle is checked after that
  // event and not straight after the call.
  ASSERT_EQ(closed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(chrome->dialogWindow, 0);
  auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), before + 1);
  EXPECT_EQ(entries.back().kind, host::LogEntry::Warning);
  EXPECT_EQ(entries.back().text, kCloseWithEscText);
  // The page answers again once its dialog is gone.
  OleVariant title = DispGetProperty(host.Browsers().Document(*chrome).Get(), u"title", OleVariant());
  EXPECT_EQ(title.AsString(), u"First");
}

// The engine's own URL parser is the oracle of the canonical form: both agree but for the
// listed browser-mode differences (the engine's value is given where it differs).
TEST_F(RealEngineNavigation, CanonicalUrlsAgreeWithTheEnginesUrlParser) {
  // The page itself plays no part here; it is needed as a place to run the engine's URL parser.
  auto chrome = host.Browsers().Launch(host::BrowserKind::Chrome, Url("first.html"));
  // Long enough to show that length does not change the result: the 300 letters are one path
  // segment, which the "/../" after it removes again, leaving "/q?" and the 300 letters of the
  // query.
  const std::string longPath = std::string(300, 'p');
  struct Case {
    std::string base, given;
    const char* engine;  // nullptr: the engine gives our result
  } cases[] = {
      {"", "HTTP://WWW.Example.COM/Path/File.HTM", nullptr},
      {"", "http://example.com", nullptr},
      {"", "http://example.com/a/b/../c/./d.htm", nullptr},
      {"", "http://example.com/../../x", nullptr},
      {"", "http://example.com:80/x", nullptr},
      {"", "https://example.com:443/", nullptr},
      {"", "http://example.com:8080/", nullptr},
      {"", "ftp://user:pw@Example.com:21/a", nullptr},
      {"", "http://[::1]:80/", nullptr},
      {"", "http://example.com/caf\xc3\xa9", nullptr},
      {"", "http://example.com/a\"<b>`{c}", nullptr},
      {"", "http://example.com/%7e?x=%41", nullptr},
      {"", "http://example.com?q", nullptr},
      {"", "http://example.com#top", nullptr},
      {"", "about:blank", nullptr},
      {"", "file:///tmp/a.htm", nullptr},
      {"", "file:////tmp/a.htm", nullptr},
      {"", "file:/tmp/a.htm", nullptr},
      {"", "file://Server/share/a.htm", nullptr},
      {"", "HTTP://Example.com/" + longPath + "/../q?" + std::string(300, 'x'), nullptr},
      // the query and fragment are kept as given
      {"", "http://example.com/my page.htm?a b=c d#e f", "http://example.com/my%20page.htm?a%20b=c%20d#e%20f"},
      // "localhost" is dropped (the engine's parser keeps it; its navigation drops it)
      {"", "file://localhost/tmp/a.htm", "file://localhost/tmp/a.htm"},
      // backslashes in http paths are not turned into slashes
      {"", "http://example.com/a\\b", "http://example.com/a/b"},
      // references against a base
      {"http://Example.com/b/c/d.htm?x=1#y", "../e.htm", nullptr},
      {"http://Example.com/b/c/d.htm?x=1#y", "/e.htm", nullptr},
      {"http://Example.com/b/c/d.htm?x=1#y", "?q=2", nullptr},
      {"http://Example.com/b/c/d.htm?x=1#y", "#top", nullptr},
      {"http://Example.com/b/c/d.htm?x=1#y", "//Other.com/x", nullptr},
      {"file:///tmp/b/c.htm", "../../../d.htm", nullptr},
      {"http://Example.com/b/c/d.htm", "e f.htm?g h", "http://example.com/b/c/e%20f.htm?g%20h"},
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : cases) list.push_back({c.base, c.given});
  // One round trip for all cases.
  auto value = chrome->page->Evaluate("JSON.stringify(" + list.dump() +
                                      ".map(([b, u]) => { try { return b ? new URL(u, b).href : new URL(u).href; }"
                                      " catch (e) { return null; } }))");
  // The script returns one string holding a JSON array, so the text is taken out of the answer and
  // parsed a second time.
  auto engine = nlohmann::json::parse(value.object.at("value").get<std::string>());
  // The results are matched to the cases by index, so the counts must agree before the loop reads
  // them.
  ASSERT_EQ(engine.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const WideString given = Utf8ToWide(c.given);
    const std::string ours =
        WideToUtf8(c.base.empty() ? CanonicalizeUrl(given) : ResolveUrl(Utf8ToWide(c.base), given));
    // null means that the engine's parser threw for this URL; reading it as a string below would
    // throw and hide which case it was.
    ASSERT_TRUE(engine[i].is_string()) << c.given;
    // With no engine value listed, ours is the expected text. With one listed, the engine is held
    // to that text instead, as in "a/b" for the given "a\b".
    EXPECT_EQ(engine[i].get<std::string>(), c.engine ? std::string(c.engine) : ours) << c.base << " + " << c.given;
    // A listed difference must remain one. If both forms come to agree, the entry is out of date
    // and its engine value should become nullptr.
    if (c.engine) {
      EXPECT_NE(ours, c.engine) << "no longer a difference: " << c.given;
    }
  }
}

// A real navigation reaches the event state machine (each host browser event handed on under
// its event's DISPID, as the browser's event interface numbers them) as one BeforeNavigate and
// one PageDownloaded with the canonical location.
TEST_F(RealEngineNavigation, ARealNavigationGivesOneBeforeNavigateAndOnePageDownloaded) {
  // The listener below plays the part of the browser's event source: it translates host events to
  // DISPIDs and feeds them to the state machine, whose callbacks write a trace into "seen".
  auto chrome = host.Browsers().Launch(host::BrowserKind::Chrome, Url("first.html"));
  // Guards "location", which the listener writes and the state machine's callback reads.
  std::mutex lock;
  std::string location;
  TpwIEBrowserEventStates states(nullptr, [&](IUnknown*) {
    std::lock_guard g(lock);
    return Utf8ToWide(location);
  });
  std::vector<WideString> seen;
  std::promise<void> downloaded;
  states.OnBeforeNavigate = [&](IUnknown*, const WideString& url) { seen.push_back(u"before " + url); };
  // The text is added before the promise is set, so the trace already holds it when the waiting
  // test goes on.
  states.OnPageDownloaded = [&](IUnknown*, const WideString& url) {
    seen.push_back(u"downloaded " + url);
    downloaded.set_value();
  };
  states.OnDownloadStarted = [&](IUnknown*) { seen.push_back(u"started"); };
  states.OnDownloadFinished = [&](IUnknown*) { seen.push_back(u"finished"); };
  chrome->events->Listen([&](const browser::page_side::BrowserEvent& e) {
    // The kinds that have no DISPID here leave the listener inside the switch, so the id is set
    // wherever it is dereferenced below.
    std::optional<DISPID> id;
    switch (e.kind) {
      case browser::page_side::BrowserEventKind::BeforeNavigate: id = kDispidBeforeNavigate2; break;
      case browser::page_side::BrowserEventKind::DownloadBegin: id = kDispidDownloadBegin; break;
      case browser::page_side::BrowserEventKind::DownloadComplete: id = kDispidDownloadComplete; break;
      case browser::page_side::BrowserEventKind::DocumentComplete: id = kDispidDocumentComplete; break;
      // Not handed on: it just stores the location the state machine asks for through its
      // callback. Returning here also releases the mutex without calling the state machine, whose
      // callback would want to lock it.
      case browser::page_side::BrowserEventKind::NavigateComplete: {
        std::lock_guard g(lock);
        location = e.url;
        return;
      }
      default: return;
    }
    // BeforeNavigate2's arguments in reverse order: the URL is the second argument.
    std::vector<VARIANT> args(7);
    for (auto& a : args) VariantInit(&a);
    // The variant below borrows this string. It has to outlive HandleDispatchEvent and is freed by
    // its owner, which is why the variants are not cleared.
    BString url(Utf8ToWide(e.url));
    // Dispatch arguments are stored last to first: of seven, the first is at index 6 and the
    // second, the URL, at index 5.
    args[5].vt = VT_BSTR;
    args[5].bstrVal = url.Get();
    DISPPARAMS params{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
    states.HandleDispatchEvent(*id, &params);
  });
  // The query makes the address differ from the plain file's, so the comparisons below also show
  // that it is carried through.
  const std::string target = Url("second.html") + "?a=1";
  host.Browsers().Navigate(*chrome, target);
  // The wait ends with PageDownloaded, so the whole trace can be checked after it.
  ASSERT_EQ(downloaded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const WideString canonical = CanonicalizeUrl(Utf8ToWide(target));
  // front() and back() must exist and be different entries for the two checks that follow.
  ASSERT_GE(seen.size(), 2u);
  // BeforeNavigate carries the URL as it was asked for; PageDownloaded carries the canonical form
  // of the location.
  EXPECT_EQ(seen.front(), u"before " + Utf8ToWide(target));
  EXPECT_EQ(seen.back(), u"downloaded " + canonical);
  // Checking the first and last entries would not notice repeats in between, so both kinds are
  // counted over the whole trace.
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const WideString& s) { return s.starts_with(u"before"); }), 1);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const WideString& s) { return s.starts_with(u"downloaded"); }),
            1);
  // The state machine must be back at 0 once the page is done, with no download left pending.
  EXPECT_EQ(states.State(), 0);
}

}  // namespace
}  // namespace pw::web::test
