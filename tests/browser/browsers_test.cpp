// The test host's browsers against scripted engines: processes, windows and nodes of each
// kind, popups, closing, and a new engine after the old one died.
#include "host/browsers/browsers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "browser/fake_engine.h"
#include "host/browsers/shell_windows.h"
#include "host/browsers/web_browser.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/com/marshal.h"
#include "tests/browser/dispatch_call.h"
#include "tests/browser/recording_sink.h"
#include "host/test_host.h"
#include "platform/kernel/processes.h"

namespace pw::host {
namespace {

using browser::FakeEngine;
using test::Advise;
using test::RecordingSink;

// The fixture holds one test host and two scripted engines that stand ready from the start. The
// host receives an engine only through its factory, so a test scripts engines[0] first and then
// launches; engines[1] serves only when the first has died. A test emits engine events, settles,
// and then reads the host's state.
struct BrowsersTest : ::testing::Test {
  std::vector<std::unique_ptr<FakeEngine>> engines;
  std::unique_ptr<TestHost> host;
  int started = 0;
  void SetUp() override {
    for (int i = 0; i < 2; ++i) engines.push_back(std::make_unique<FakeEngine>());
    TestHostOptions options;
    options.interactive = false;
    host = std::make_unique<TestHost>(options);
    // The counter is index and count in one: the first start takes engines[0] and leaves started
    // at 1, the second takes engines[1]. A third start would throw from at(), so a host that
    // starts engines needlessly is noticed.
    host->Browsers().SetEngineFactory(
        [this] { return browser::Browser::Attach(engines.at(started++)->TakeClientEnd()); });
  }
  void TearDown() override {
    // The host holds the client ends of the engines, so it goes first, while the other ends still
    // exist to take its last calls.
    host.reset();
    engines.clear();
  }
  // Waits until the events the engine has sent so far have been handled: a round trip through
  // the engine puts its answer behind them on the pipe, then one through the event thread.
  void Settle() {
    host->Browsers().Engine().Conn().Call("Test.ping");
    // The posted closure refers to this local promise, so the function must not return before the
    // wait ends. For the same reason Settle must not run on the event thread: it would wait for
    // work queued behind itself.
    std::promise<void> done;
    host->Browsers().Engine().Conn().Post([&] { done.set_value(); });
    done.get_future().wait();
  }
};

TEST_F(BrowsersTest, EachKindIsAProcessWithAWindowAndANodePerPage) {
  EXPECT_FALSE(host->Browsers().EngineRunning());  // started lazily
  auto chrome = host->Browsers().Launch(BrowserKind::Chrome, "file:///a.html");
  auto ie1 = host->Browsers().Launch(BrowserKind::InternetExplorer);
  auto ie2 = host->Browsers().Launch(BrowserKind::InternetExplorer, "file:///b.html");
  // Three launches of two kinds share a single engine; the kinds differ in process and window, not
  // in the engine that draws them.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(engines[0]->WaitForCall("Page.navigate")["params"]["url"], "file:///a.html");
  EXPECT_EQ(host->Browsers().List().size(), 3u);

  const auto processes = host->Processes().All();
  // Processes go by kind, not by browser: Chrome was launched first and is entry 0, and both
  // Internet Explorer browsers sit in entry 1 as two windows and two nodes.
  ASSERT_EQ(processes.size(), 2u);
  const auto chromeProcess = FindProcessDescription(processes[0]->Id());
  const auto ieProcess = FindProcessDescription(processes[1]->Id());
  ASSERT_TRUE(chromeProcess && ieProcess);
  EXPECT_EQ(chromeProcess->name, u"chrome.exe");
  EXPECT_EQ(ieProcess->name, u"iexplore.exe");
  ASSERT_EQ(ieProcess->windows.size(), 2u);
  EXPECT_EQ(GetWindowClassName(ie2->window), u"IEFrame");
  EXPECT_EQ(GetWindowClassName(chrome->window), u"Chrome_WidgetWin_1");
  EXPECT_NE(ie1->window, ie2->window);
  EXPECT_EQ(host->Browsers().FindByWindow(ie1->window), ie1);
  EXPECT_EQ(processes[1]->Node()->Children().size(), 2u);

  EXPECT_TRUE(host->Browsers().Close(ie1->id));
  // The first close takes the id out, so a repeated close finds nothing and answers False instead
  // of raising.
  EXPECT_FALSE(host->Browsers().Close(ie1->id));
  // The closed browser's page can still be asked for its target id because ie1 keeps hold of the
  // browser after the host's list has dropped it.
  EXPECT_EQ(engines[0]->WaitForCall("Target.closeTarget")["params"]["targetId"], ie1->page->TargetId());
  // The description is looked up again, since ieProcess was fetched before the close.
  EXPECT_EQ(FindProcessDescription(processes[1]->Id())->windows.size(), 1u);
  EXPECT_EQ(processes[1]->Node()->Children().size(), 1u);

  host->Browsers().CloseAll();
  // A process ends with its last browser, so closing them all empties the process list too.
  EXPECT_TRUE(host->Processes().All().empty());
  EXPECT_TRUE(host->Browsers().List().empty());
}

// A call into the engine never outlives the run that made it: once the run is stopping (its
// time-out, Ctrl+C, the run control's stop) the caller stops waiting, and after the run the
// engine answers as before.
TEST_F(BrowsersTest, ACallIntoTheEngineIsAbandonedWhenTheRunStops) {
  auto chrome = host->Browsers().Launch(BrowserKind::Chrome);
  // An empty optional means that the fake sends no answer. The evaluation would therefore go on
  // waiting, and only the stopping flag set here can end it.
  engines[0]->On("Runtime.evaluate", [this](const FakeEngine::Json&) {
    host->RunState().SetStopping(true);  // the run stops while the engine works
    return std::optional<FakeEngine::Answer>();
  });
  {
    // The running state holds just for this block. The evaluation after it is made outside a run,
    // so the stop requested above no longer cuts it short.
    ScopedRunState run(host->RunState(), keys::kRunStateRunning);
    try {
      chrome->page->Evaluate("document.querySelectorAll('*').length");
      // FAIL records the failure and returns from the test; it throws nothing, so the catch below
      // can't swallow it.
      FAIL() << "the call was not abandoned";
    } catch (const browser::BrowserError& e) {
      EXPECT_EQ(e.Kind(), browser::ErrorKind::Abandoned);
    }
  }
  // A second handler for the same method takes the place of the silent one.
  engines[0]->On("Runtime.evaluate", [](const FakeEngine::Json&) {
    return FakeEngine::Result({{"result", {{"type", "number"}, {"value", 7}}}});
  });
  // The default 0 makes an answer without a value fail the comparison with 7 instead of raising.
  EXPECT_EQ(chrome->page->Evaluate("7").object.value("value", 0), 7);
}

TEST_F(BrowsersTest, APopupIsABrowserOfItsOpenersKind) {
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  // The popup's only link to its browser is openerId. The event says nothing of a kind, so the
  // host must take it from the browser whose page has that target id.
  engines[0]->Emit("Target.targetCreated",
                   {{"targetInfo", {{"targetId", "P77"}, {"type", "page"}, {"openerId", ie->page->TargetId()}}}});
  // The host attaches in reaction to the event. Waiting for that call first makes sure the popup
  // is being taken in before Settle flushes what follows.
  engines[0]->WaitForCall("Target.attachToTarget", 3);
  Settle();
  auto all = host->Browsers().List();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->kind, BrowserKind::InternetExplorer);
  EXPECT_EQ(all[1]->page->OpenerId(), ie->page->TargetId());
  engines[0]->Emit("Target.targetDestroyed", {{"targetId", "P77"}});
  Settle();
  EXPECT_EQ(host->Browsers().List().size(), 1u);
}

TEST_F(BrowsersTest, ADeadEngineIsReplacedAtTheNextUseAndTheLogSaysSo) {
  auto first = host->Browsers().Launch(BrowserKind::Chrome);
  std::promise<void> closed;
  // The listener is set before the engine is closed; set afterwards, it could miss the end and the
  // wait below would hang.
  host->Browsers().Engine().OnClosed([&] { closed.set_value(); });
  engines[0]->Close();
  closed.get_future().wait();
  // The death alone starts nothing. The replacement comes with the next launch, which moves
  // started from 1 to 2.
  EXPECT_FALSE(host->Browsers().EngineRunning());
  auto second = host->Browsers().Launch(BrowserKind::Chrome);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(host->Browsers().List().size(), 1u);  // the dead engine's browsers are gone
  bool said = false;
  // The whole log is searched because other entries may stand before or after the warning.
  for (const auto& entry : host->Log().Entries()) {
    said |= entry.kind == LogEntry::Warning && entry.text == u"The browser engine has closed; a new one is started";
  }
  EXPECT_TRUE(said);
}

// Records the browser events of a browser as "Kind url" lines.
struct EventLog {
  // Events can arrive on the event thread while the test reads, so both sides take the lock, and
  // Lines hands out a copy that can be compared without it.
  std::mutex mutex;
  std::vector<std::string> lines;
  void Listen(browser::page_side::BrowserEvents& events) {
    // The listener keeps a plain pointer to this log and is not taken back here, so the browser
    // must raise no more events once the log is gone. The test below closes its browser first.
    events.Listen([this](const browser::page_side::BrowserEvent& e) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(browser::page_side::BrowserEventName(e.kind)) + (e.url.empty() ? "" : " " + e.url));
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST_F(BrowsersTest, ANavigationReportsItsEventsInOrderAndTheirState) {
  FakeEngine& engine = *engines[0];
  engine.On("Page.navigate", [&](const FakeEngine::Json& call) {
    // The fake's session id is the target id behind two characters, so cutting those gives the
    // target. The same text serves as the id of the page's main frame.
    const std::string s = call["sessionId"], target = s.substr(2), url = call["params"]["url"];
    // The answer goes out by hand ahead of the events, as the order matters here. The handler then
    // returns an empty optional so that the call is not answered twice.
    engine.Reply(call["id"], {{"frameId", target}, {"loaderId", "LX"}});
    engine.Emit("Page.frameStartedLoading", {{"frameId", target}}, s);
    // An older document's lifecycle, repeated late, does not count.
    engine.Emit("Page.lifecycleEvent", {{"frameId", target}, {"loaderId", "L0"}, {"name", "load"}}, s);
    // This commits the document with loader LX. The stale load of L0 is sent once before and once
    // after it, since neither may complete the new navigation.
    engine.Emit("Page.frameNavigated", {{"frame", {{"id", target}, {"loaderId", "LX"}, {"url", url}}}}, s);
    engine.Emit("Page.lifecycleEvent", {{"frameId", target}, {"loaderId", "L0"}, {"name", "load"}}, s);
    // A frame with a parent is not the page's document, so it must add no NavigateComplete line
    // and leave LocationUrl as it is.
    engine.Emit("Page.frameNavigated", {{"frame", {{"id", "child"}, {"parentId", target}, {"url", "about:blank"}}}}, s);
    engine.Emit("Page.lifecycleEvent", {{"frameId", target}, {"loaderId", "LX"}, {"name", "DOMContentLoaded"}}, s);
    engine.Emit("Page.lifecycleEvent", {{"frameId", target}, {"loaderId", "LX"}, {"name", "load"}}, s);
    engine.Emit("Page.frameStoppedLoading", {{"frameId", target}}, s);
    return std::optional<FakeEngine::Answer>();
  });
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  EventLog log;
  log.Listen(*ie->events);
  // Launched without an address, the browser has reported no document yet, so its state starts at
  // the very beginning.
  EXPECT_EQ(ie->events->State(), browser::page_side::ReadyState::Uninitialized);
  host->Browsers().Navigate(*ie, "file:///a.html");
  Settle();
  // Eight engine events leave five lines: the two stale loads, the child frame and
  // DOMContentLoaded add none of their own.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"BeforeNavigate file:///a.html", "DownloadBegin",
                                                   "NavigateComplete file:///a.html", "DownloadComplete file:///a.html",
                                                   "DocumentComplete file:///a.html"}));
  EXPECT_EQ(ie->events->State(), browser::page_side::ReadyState::Complete);
  EXPECT_FALSE(ie->events->Busy());
  EXPECT_EQ(ie->events->LocationUrl(), "file:///a.html");

  // A link the page follows by itself, a popup, the front window, and the end.
  engine.Emit("Page.frameRequestedNavigation", {{"frameId", ie->page->TargetId()}, {"url", "file:///b.html"}},
              ie->page->SessionId());
  // The target info carries no address, and the opener's NewWindow line below then reads
  // about:blank.
  engine.Emit("Target.targetCreated",
              {{"targetInfo", {{"targetId", "P50"}, {"type", "page"}, {"openerId", ie->page->TargetId()}}}});
  engine.WaitForCall("Target.attachToTarget", 3);
  Settle();
  EXPECT_EQ(host->Browsers().Front()->page->TargetId(), "P50");
  // The popup came to the front when it appeared; activating the opener brings it back and raises
  // its WindowActivate.
  host->Browsers().Activate(ie->id);
  EXPECT_EQ(host->Browsers().Front(), ie);
  // No Settle follows, because the Quit line is expected to be there as soon as Close returns.
  host->Browsers().Close(ie->id);
  const auto lines = log.Lines();
  // Five lines of the navigation and four since then. The assertion stops the test before a
  // shorter list is indexed.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[5], "BeforeNavigate file:///b.html");
  EXPECT_EQ(lines[6], "NewWindow about:blank");
  EXPECT_EQ(lines[7], "WindowActivate");
  EXPECT_EQ(lines[8], "Quit");
}

TEST_F(BrowsersTest, ADialogLeftOpenIsAWindowOfItsBrowserUntilClosed) {
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  auto other = host->Browsers().Launch(BrowserKind::InternetExplorer);
  // Only this page gets a policy, and it gets it before the dialogs open, so the two events show
  // both ways side by side.
  other->page->SetDialogPolicy([](const browser::DialogInfo&) { return browser::DialogAnswer{true, {}}; });
  engines[0]->Emit("Page.javascriptDialogOpening", {{"type", "confirm"}, {"message", "Sure?"}}, ie->page->SessionId());
  engines[0]->Emit("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "Auto"}}, other->page->SessionId());
  Settle();
  ASSERT_NE(ie->dialogWindow, 0u);
  EXPECT_EQ(other->dialogWindow, 0u);  // its policy answered at once
  // This is the window class of standard Windows dialogs, by which code that searches for a dialog
  // finds it.
  EXPECT_EQ(GetWindowClassName(ie->dialogWindow), u"#32770");
  EXPECT_EQ(host->Browsers().FindByDialog(ie->dialogWindow), ie);
  // The handle is copied because closing the dialog sets the browser's own field back to 0.
  const HWND dialog = ie->dialogWindow;
  host->Browsers().CloseDialog(dialog, false);
  // The second call is meant: the first was the policy's acceptance of the other page's alert, the
  // second is this refusal.
  EXPECT_EQ(engines[0]->WaitForCall("Page.handleJavaScriptDialog", 2)["params"]["accept"], false);
  EXPECT_EQ(ie->dialogWindow, 0u);
  EXPECT_TRUE(GetWindowClassName(dialog).empty());
  // The handle no longer names an open dialog, and closing it again raises rather than passing
  // silently.
  EXPECT_THROW(host->Browsers().CloseDialog(dialog, true), EOleSysError);
}

// Authentication challenges of a page's documents: one its login policy does not answer is a
// node "Login" under its browser's process until it is answered (the next one waiting behind it
// is shown then), its frame navigates elsewhere, or a navigation of the page replaces it; a
// navigation that meets one ends its wait with it. Every document request is let through.
TEST_F(BrowsersTest, AnAuthenticationChallengeIsALoginNodeOfItsBrowserUntilAnswered) {
  FakeEngine& engine = *engines[0];
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  auto other = host->Browsers().Launch(BrowserKind::InternetExplorer);
  // The policy returns the realm as the password, so the answer sent to the engine shows which
  // challenge the policy was given.
  other->page->SetLoginPolicy([](const browser::LoginInfo& info) -> std::optional<browser::LoginAnswer> {
    return browser::LoginAnswer{true, "auto", info.realm};
  });
  const auto fetch = engine.WaitForCall("Fetch.enable");
  EXPECT_EQ(fetch["params"]["handleAuthRequests"], true);
  EXPECT_EQ(fetch["params"]["patterns"][0]["resourceType"], "Document");
  auto challenge = [&](const browser::Page& page, const std::string& request, const std::string& url,
                       const std::string& realm) {
    engine.Emit(
        "Fetch.authRequired",
        {{"requestId", request},
         {"request", {{"url", url}, {"method", "GET"}}},
         {"frameId", page.TargetId()},
         {"resourceType", "Document"},
         {"authChallenge", {{"source", "Server"}, {"origin", "http://a"}, {"scheme", "basic"}, {"realm", realm}}}},
        page.SessionId());
  };
  // Answers are counted over both pages, as they share the engine: 1 is the policy's for R2, 2 is
  // the user's for R1, and 3 is the cancelling of R4.
  auto answerOf = [&](int nth) { return engine.WaitForCall("Fetch.continueWithAuth", nth)["params"]; };

  challenge(*ie->page, "R1", "http://a/x", "Realm one");
  challenge(*other->page, "R2", "http://a/y", "Realm two");
  challenge(*ie->page, "R3", "http://a/z", "Realm three");  // waits behind R1
  Settle();
  // R2 is answered first although R1 came before it: R1 waits for its user, and one page's open
  // login does not hold up another page.
  EXPECT_EQ(answerOf(1),
            (browser::Json{{"requestId", "R2"},
                           {"authChallengeResponse",
                            {{"response", "ProvideCredentials"}, {"username", "auto"}, {"password", "Realm two"}}}}));
  EXPECT_FALSE(other->loginNode);
  ASSERT_TRUE(ie->loginNode);
  auto process = ie->node->Parent();
  // The login node is a child of the process, beside the browser's node and not beneath it, and is
  // added at the end.
  EXPECT_EQ(process->Children().back().Get(), ie->loginNode.Get());
  EXPECT_EQ(ie->loginNode->MemberValue(u"ObjectType").AsString(), u"Login");
  EXPECT_EQ(ie->loginNode->MemberValue(u"URL").AsString(), u"http://a/x");
  EXPECT_EQ(ie->loginNode->MemberValue(u"Realm").AsString(), u"Realm one");
  EXPECT_EQ(ie->loginNode->MemberValue(u"Origin").AsString(), u"http://a");
  // The browser waits for its user: its page-ready member says so.
  auto object = host->Browsers().BrowserObject(*ie);
  EXPECT_EQ(test::InvokeId(object.Get(), dispids::IpwPageBrowser::kPageReady, DISPATCH_PROPERTYGET, {OleVariant(true)})
                .value.AsBool(),
            true);

  // Holding the old node keeps its address from being used again, so the comparison of pointers
  // below really tells the two nodes apart.
  auto first = ie->loginNode;
  // A name without a password is refused and leaves the login open: the next call succeeds on the
  // same node, and answer 2 carries "ann" and "pw".
  EXPECT_EQ(test::Get(first->Dispatch(), u"Authenticate", {OleVariant(u"ann")}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(test::Get(first->Dispatch(), u"Authenticate", {OleVariant(u"ann"), OleVariant(u"pw")}).hr, S_OK);
  EXPECT_EQ(answerOf(2),
            (browser::Json{{"requestId", "R1"},
                           {"authChallengeResponse",
                            {{"response", "ProvideCredentials"}, {"username", "ann"}, {"password", "pw"}}}}));
  ASSERT_TRUE(ie->loginNode);
  EXPECT_NE(ie->loginNode.Get(), first.Get());
  EXPECT_EQ(ie->loginNode->MemberValue(u"URL").AsString(), u"http://a/z");
  const auto children = process->Children();
  // R3's node must be listed once, so showing the waiting login may not add it a second time.
  EXPECT_EQ(std::count(children.begin(), children.end(), ie->loginNode), 1);

  // Its frame starts another document: the login goes unanswered.
  engine.Emit("Page.frameStartedNavigating",
              {{"frameId", ie->page->TargetId()}, {"url", "http://b/"}, {"navigationType", "differentDocument"}},
              ie->page->SessionId());
  Settle();
  EXPECT_FALSE(ie->loginNode);
  EXPECT_FALSE(ie->page->OpenLogin());
  // The count stays at 2: a login dropped because its frame moved on gets no answer at all, unlike
  // the one cancelled below by a navigation of the host.
  EXPECT_EQ(engine.CountCalls("Fetch.continueWithAuth"), 2u);

  // A navigation that meets a challenge ends with it; the next navigation cancels it.
  engine.On("Page.navigate", [&](const FakeEngine::Json& call) {
    // The challenge is raised for this address alone and Page.navigate stays unanswered, so
    // Navigate can return only because the login ends its wait.
    if (call["params"]["url"] == "http://c/") challenge(*ie->page, "R4", "http://c/", "Realm four");
    return std::optional<FakeEngine::Answer>();  // never answered: the login ends the wait
  });
  host->Browsers().Navigate(*ie, "http://c/");
  ASSERT_TRUE(ie->loginNode);
  EXPECT_EQ(ie->loginNode->MemberValue(u"Realm").AsString(), u"Realm four");
  // Taking the script away lets the next navigation be answered again, so the cancelling of R4 is
  // all that is left to observe.
  engine.On("Page.navigate", nullptr);
  host->Browsers().Navigate(*ie, "http://d/");
  EXPECT_EQ(answerOf(3)["authChallengeResponse"], (browser::Json{{"response", "CancelAuth"}}));
  EXPECT_FALSE(ie->loginNode);
  // With no login open there is nothing to answer, and the call raises.
  EXPECT_THROW(host->Browsers().AnswerLogin(ie->id, {}), EOleSysError);

  // With no filter set, a paused document request must be continued, or the page would hang on it.
  engine.Emit("Fetch.requestPaused", {{"requestId", "Q1"}, {"resourceType", "Document"}}, ie->page->SessionId());
  EXPECT_EQ(engine.WaitForCall("Fetch.continueRequest")["params"]["requestId"], "Q1");

  // A page's document filter: a refused document request fails before it is sent, an allowed one
  // goes on.
  ie->page->SetDocumentFilter([](const std::string& url) { return url == "http://here/"; });
  engine.Emit("Fetch.requestPaused",
              {{"requestId", "Q2"}, {"resourceType", "Document"}, {"request", {{"url", "http://away/"}}}},
              ie->page->SessionId());
  const auto failed = engine.WaitForCall("Fetch.failRequest")["params"];
  EXPECT_EQ(failed["requestId"], "Q2");
  EXPECT_EQ(failed["errorReason"], "BlockedByClient");
  // Earlier document requests were continued too, so the count is taken before Q3 is sent, and the
  // call after that many is the one awaited.
  const auto continued = engine.CountCalls("Fetch.continueRequest");
  engine.Emit("Fetch.requestPaused",
              {{"requestId", "Q3"}, {"resourceType", "Document"}, {"request", {{"url", "http://here/"}}}},
              ie->page->SessionId());
  EXPECT_EQ(engine.WaitForCall("Fetch.continueRequest", static_cast<int>(continued) + 1)["params"]["requestId"], "Q3");
  EXPECT_EQ(engine.CountCalls("Fetch.failRequest"), 1u);
  ie->page->SetDocumentFilter(nullptr);
}

// The browser of a script run: the run's one item and current item, and the log's event naming
// it as the run asked for it; a browser that cannot start answers nil with the reason.
TEST_F(BrowsersTest, LaunchForRunMakesTheRunsBrowserOrSaysWhyNot) {
  auto launch =
      host->Browsers().LaunchForRun(BrowserKind::Chrome, "about:blank", "CHROME", host->Windows(), host->RunBrowsers());
  ASSERT_TRUE(launch.browser) << launch.error;
  EXPECT_TRUE(launch.error.empty());
  EXPECT_EQ(host->RunBrowsers().Items().size(), 1u);
  ComPtr<IDispatch> current;
  ASSERT_EQ(host->RunBrowsers().GetRunItem(current.Put()), S_OK);
  EXPECT_TRUE(current);
  bool said = false;
  for (const auto& entry : host->Log().Entries())
    said |= entry.kind == LogEntry::Event && entry.text == u"Started the browser CHROME at about:blank";
  EXPECT_TRUE(said);

  host->Browsers().CloseAll();
  // Cleared so that the empty list at the end proves that the failed launch added nothing, not
  // just that the first browser is gone.
  host->RunBrowsers().Clear();
  // The factory now throws. Its text coming back in launch.error shows that the factory was asked
  // and that LaunchForRun turned the exception into an answer.
  host->Browsers().SetEngineFactory([]() -> std::unique_ptr<browser::Browser> { throw Exception(u"No engine here."); });
  launch = host->Browsers().LaunchForRun(BrowserKind::InternetExplorer, "", "iexplore", host->Windows(),
                                         host->RunBrowsers());
  EXPECT_FALSE(launch.browser);
  EXPECT_EQ(launch.error, "No engine here.");
  EXPECT_TRUE(host->RunBrowsers().Items().empty());
}

TEST(UrlFromArgument, KeepsUrlsAndMakesFilesFileUrls) {
  EXPECT_EQ(UrlFromArgument("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080/x");
  EXPECT_EQ(UrlFromArgument("about:blank"), "about:blank");
  // A bare "#" would begin a fragment and cut the file name short, so it becomes %23, and the
  // space becomes %20.
  EXPECT_EQ(UrlFromArgument("/tmp/a b#.html"), "file:///tmp/a%20b%23.html");
  // A relative name is completed from the current directory; its leading slash gives the third
  // slash of the address.
  EXPECT_EQ(UrlFromArgument("x.html"), "file://" + (std::filesystem::current_path() / "x.html").string());
  // The name is matched without regard to case, and a browser that is not known gives no kind.
  EXPECT_EQ(BrowserKindOf("IExplore"), BrowserKind::InternetExplorer);
  EXPECT_FALSE(BrowserKindOf("firefox"));
}

TEST(BrowserKinds, ByNumber) {
  const struct {
    int number;
    std::optional<BrowserKind> kind;
  } cases[] = {{-1, BrowserKind::InternetExplorer},
               {-3, BrowserKind::Chrome},
               {-2, std::nullopt},
               {-4, std::nullopt},
               {-5, std::nullopt},
               {0, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(BrowserKindOfNumber(c.number), c.kind) << c.number;
    // Only numbers with a kind make the round trip: -3 gives Chrome, Chrome gives -3, and the text
    // "-3" gives Chrome again.
    if (c.kind) {
      EXPECT_EQ(BrowserKindNumber(*c.kind), c.number);
      EXPECT_EQ(BrowserKindOf(std::to_string(c.number)), c.kind);
    }
  }
}

// Scripts a navigation of the fake engine the way the real one reports it.
void ScriptNavigation(FakeEngine& engine) {
  // The handler refers to the engine passed in, which must outlive the script; here that is the
  // fixture's own.
  engine.On("Page.navigate", [&engine](const FakeEngine::Json& call) {
    const std::string s = call["sessionId"], target = s.substr(2), url = call["params"]["url"];
    engine.Reply(call["id"], {{"frameId", target}, {"loaderId", "LX"}});
    engine.Emit("Page.frameStartedLoading", {{"frameId", target}}, s);
    engine.Emit("Page.frameNavigated", {{"frame", {{"id", target}, {"loaderId", "LX"}, {"url", url}}}}, s);
    engine.Emit("Page.lifecycleEvent", {{"frameId", target}, {"loaderId", "LX"}, {"name", "load"}}, s);
    engine.Emit("Page.frameStoppedLoading", {{"frameId", target}}, s);
    return std::optional<FakeEngine::Answer>();
  });
}

TEST_F(BrowsersTest, AnIExploreBrowserHasTheWindowTreeTheWebCodeSearches) {
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  auto chrome = host->Browsers().Launch(BrowserKind::Chrome);
  const HWND w = ie->window;
  // Both inner windows are listed under the frame although the second is a child of the first, so
  // the list holds all descendants and not just direct children.
  EXPECT_EQ(GetChildWindowHandles(w), (std::vector<HWND>{w + 1, w + 2}));
  EXPECT_EQ(GetWindowClassName(w + 1), u"Shell DocObject View");
  EXPECT_EQ(GetWindowClassName(w + 2), u"Internet Explorer_Server");
  EXPECT_EQ(GetParentWindow(w + 2), w + 1);
  EXPECT_EQ(host->Browsers().FindByWindow(w + 2), ie);  // pictures and input reach the page from it
  EXPECT_EQ(GetWindowClassName(chrome->window + 1), u"Chrome_RenderWidgetHostHWND");
  host->Browsers().Close(ie->id);
  // The inner windows go with their browser, so a handle kept from before the close no longer
  // names a window.
  EXPECT_FALSE(IsWindow(w + 2));
}

TEST_F(BrowsersTest, TheBrowserObjectAnswersTheBrowserInterfaceAndRaisesItsEvents) {
  ScriptNavigation(*engines[0]);
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  ComPtr<IDispatch> object = host->Browsers().BrowserObject(*ie);
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(object->QueryInterface(IWebBrowser2::iid, browser.PutVoid()), S_OK);
  // Callers may compare browser objects by pointer, which would fail if each request made a new
  // one.
  EXPECT_EQ(host->Browsers().BrowserObject(*ie), object);  // one object per browser
  EXPECT_TRUE(IsFreeThreaded(object.Get()));               // every apartment uses it directly
  auto sink = MakeObject<RecordingSink>();
  Advise(object.Get(), DIID_DWebBrowserEvents2, sink.Get());

  EXPECT_EQ(test::InvokeId(object.Get(), test::IdOf(object.Get(), u"navigate"), DISPATCH_METHOD,
                           {OleVariant(WideStringView(u"file:///a.html"))})
                .hr,
            S_OK);
  Settle();
  // These are the event ids of DWebBrowserEvents2, in the same order as the named events of the
  // navigation test above; 106 and 104 come without an address.
  EXPECT_EQ(sink->Lines(),
            (std::vector<std::string>{"250 file:///a.html", "106", "252 file:///a.html", "104", "259 file:///a.html"}));
  ComPtr<IUnknown> self;
  // COM promises a stable pointer only for IUnknown, so the object is asked for that one before it
  // is compared with the events' first argument.
  object->QueryInterface(IUnknown::iid, self.PutVoid());
  EXPECT_EQ(sink->First(0), self);  // the browser is the events' first argument
  EXPECT_EQ(sink->First(4), self);

  const struct {
    const char16_t* name;
    OleVariant value;
  } reads[] = {{u"LocationURL", OleVariant(WideStringView(u"file:///a.html"))},
               {u"Busy", OleVariant(false)},
               {u"ReadyState", OleVariant(std::int32_t{4})},
               {u"HWND", OleVariant(static_cast<std::int32_t>(ie->window))},
               {u"Visible", OleVariant(true)}};
  for (const auto& r : reads) {
    const auto got = test::InvokeId(object.Get(), test::IdOf(object.Get(), r.name), DISPATCH_PROPERTYGET);
    EXPECT_EQ(got.hr, S_OK) << WideToUtf8(r.name);
    EXPECT_TRUE(VariantValuesEqual(got.value.Get(), r.value.Get())) << WideToUtf8(r.name);
  }
  std::intptr_t window = 0;
  EXPECT_EQ(browser->get_HWND(&window), S_OK);
  EXPECT_EQ(static_cast<HWND>(window), ie->window);
  // A name the object does not offer is answered as unknown instead of receiving an id that fails
  // later.
  EXPECT_EQ(test::IdOf(object.Get(), u"GoSearch"), DISPID_UNKNOWN);

  // Window activate, then quit; the closed browser refuses what needs its page.
  host->Browsers().Activate(ie->id);
  EXPECT_EQ(browser->Quit(), S_OK);
  auto lines = sink->Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "111");
  EXPECT_EQ(lines[6], "253");
  // A quit browser lets its sinks go: this sink holds the browser (the events' first argument)
  // and never unadvises, and still neither keeps the other alive.
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(object->QueryInterface(IConnectionPointContainer::iid, container.PutVoid()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put()), S_OK);
  // The sink's connection is already gone after Quit, so even its own cookie finds nothing to
  // remove.
  EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_TRUE(host->Browsers().List().empty());
  const auto failed = test::InvokeId(object.Get(), kDispNavigate, DISPATCH_METHOD, {OleVariant(WideStringView(u"x"))});
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.error, "The browser has closed");
  // The variable starts as true so that a call that succeeds without writing its result is
  // noticed.
  VARIANT_BOOL visible = VARIANT_TRUE;
  EXPECT_EQ(browser->get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  IDispatch* document = nullptr;
  // The document needs the page, so the call fails and leaves the pointer null, while Visible
  // above can still be answered for a closed browser.
  EXPECT_NE(browser->get_Document(&document), S_OK);
  EXPECT_EQ(document, nullptr);
}

TEST_F(BrowsersTest, APopupIsGivenToNewWindowAsItsBrowserObject) {
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  auto object = host->Browsers().BrowserObject(*ie);
  auto sink = MakeObject<RecordingSink>();
  Advise(object.Get(), DIID_DWebBrowserEvents2, sink.Get());
  engines[0]->Emit("Target.targetCreated",
                   {{"targetInfo", {{"targetId", "P78"}, {"type", "page"}, {"openerId", ie->page->TargetId()}}}});
  engines[0]->WaitForCall("Target.attachToTarget", 3);
  Settle();
  // The opener raises the event, but its first argument is the popup's object, compared below by
  // IUnknown; a handler thus gets hold of the new browser.
  ASSERT_EQ(sink->Lines(), std::vector<std::string>{"251"});
  auto popup = host->Browsers().List().at(1);
  ComPtr<IUnknown> popupObject;
  host->Browsers().BrowserObject(*popup)->QueryInterface(IUnknown::iid, popupObject.PutVoid());
  EXPECT_EQ(sink->First(0), popupObject);
}

TEST_F(BrowsersTest, TheShellWindowListIsCreatableAndReportsIExploreBrowsers) {
  ComPtr<IDispatch> list;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, list.PutVoid()), S_OK);
  ComPtr<IShellWindows> shell;
  ASSERT_EQ(list->QueryInterface(IShellWindows::iid, shell.PutVoid()), S_OK);
  EXPECT_TRUE(IsFreeThreaded(list.Get()));
  auto sink = MakeObject<RecordingSink>();
  Advise(list.Get(), DIID_DShellWindowsEvents, sink.Get());

  // Chrome is launched after the sink is connected, so a report about it would show up as an extra
  // line below.
  auto chrome = host->Browsers().Launch(BrowserKind::Chrome);  // not a shell window
  auto ie = host->Browsers().Launch(BrowserKind::InternetExplorer);
  // The cookie is the browser's id moved up by a fixed base, which lets Item tell it from a
  // position in the list.
  const std::int32_t cookie = kShellCookieBase + ie->id;
  EXPECT_EQ(sink->Lines(), std::vector<std::string>{"200 " + std::to_string(cookie)});
  std::int32_t count = -1;
  EXPECT_EQ(shell->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  const auto expected = host->Browsers().BrowserObject(*ie);
  for (const std::int32_t index : {0, cookie}) {  // by index and by the events' cookie
    const auto item = test::InvokeId(list.Get(), test::IdOf(list.Get(), u"Item"), DISPATCH_METHOD, {OleVariant(index)});
    ASSERT_EQ(item.hr, S_OK);
    ASSERT_EQ(item.value.Type(), VT_DISPATCH);
    EXPECT_EQ(item.value.Get().pdispVal, expected.Get()) << index;
  }
  IDispatch* none = nullptr;
  // With one window listed, position 1 is just past the end: the answer is S_FALSE with a null
  // pointer, not an error.
  EXPECT_EQ(shell->Item(*OleVariant(std::int32_t{1}).Ptr(), &none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  host->Browsers().Close(ie->id);
  EXPECT_EQ(sink->Lines().back(), "201 " + std::to_string(cookie));
  shell->get_Count(&count);
  EXPECT_EQ(count, 0);

  // From here the class can't be created any more, while the list object already held goes on
  // answering, with no windows. TearDown then resets a pointer that is already empty, which does
  // nothing.
  host.reset();  // the list is served while the host's browsers live
  ComPtr<IDispatch> later;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, later.PutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(shell->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace pw::host
