// The real engine on local pages (file:// and a loopback server of the test). Every wait is for
// an event or an answer; nothing sleeps. Run by the CTest test "browser_engine" only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "browser/browser.h"
#include "browser/page_side/dom_object.h"
#include "browser/page_side/fresh_reads.h"
#include "browser/page_side/page_side_scripts.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/safearray.h"
#include "platform/kernel/clock.h"
#include "host/browsers/shell_windows.h"
#include "host/browsers/web_browser.h"
#include "platform/com/marshal.h"
#include "platform/kernel/clock.h"
#include "tests/browser/dispatch_call.h"
#include "tests/browser/engine_suite.h"
#include "tests/browser/recording_sink.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/engine_tests.h"

namespace pw::browser {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Engine test</title></head>
<body style="margin:0">
<button id="b" style="position:absolute;left:10px;top:10px;width:100px;height:30px"
        onclick="document.getElementById('out').textContent='clicked'">Press</button>
<button id="al" style="position:absolute;left:10px;top:50px;width:100px;height:30px"
        onclick="alert('Hello'); document.getElementById('out').textContent='after alert'">Alert</button>
<a id="pop" href="popup.html" target="_blank"
   style="position:absolute;left:10px;top:90px;width:100px;height:30px;display:block">Popup</a>
<input id="in" style="position:absolute;left:10px;top:130px;width:200px;height:30px"
       onkeydown="if (event.key==='Enter') document.getElementById('out').textContent='enter:'+this.value">
<ul style="position:absolute;left:10px;top:170px"><li>one</li><li>two</li><li>three</li></ul>
<div id="out" style="position:absolute;left:300px;top:10px">none</div>
</body></html>)";

using pw::test::LiveProcessesInGroup;
using pw::test::TScriptOutput;

class RealEngine : public test::EngineSuite {
 protected:
  static void SetUpTestSuite() {
    StartSuite({{"page.html", kPage}, {"popup.html", "<html><head><title>Popup</title></head><body>p</body></html>"}});
  }
  static void TearDownTestSuite() { EndSuite(); }
  void SetUp() override { OpenSuitePage("page.html"); }
  std::string Text(const std::string& expression) {
    return page_->Evaluate(expression).object.value("value", std::string());
  }
};

TEST_F(RealEngine, NavigatesAndReadsTheDocument) {
  EXPECT_EQ(page_->Title(), "Engine test");
  EXPECT_EQ(page_->Url(), "file://" + dir_->Utf8File("page.html"));
  EXPECT_EQ(page_->Evaluate("document.querySelectorAll('li').length").object["value"], 3);
  const RemoteValue list = page_->Evaluate("document.evaluate('//li[2]', document, null, 9, null).singleNodeValue");
  ASSERT_TRUE(list.IsObject());
  EXPECT_EQ(page_->CallOn(list.ObjectId(), "function() { return this.textContent; }").object["value"], "two");
  EXPECT_EQ(page_->Evaluate("undefined").Type(), "undefined");
  EXPECT_EQ(page_->Evaluate("document.body").Subtype(), "node");
  try {
    page_->Evaluate("nope.x");
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Script);
    EXPECT_NE(std::string(e.what()).find("nope is not defined"), std::string::npos);
  }
  // An object of a document that is gone.
  const auto old = page_->Evaluate("document.body").ObjectId();
  page_->Navigate("file://" + dir_->Utf8File("popup.html"));
  EXPECT_EQ(page_->Title(), "Popup");
  try {
    page_->CallOn(old, "function() { return 1; }");
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::StaleObject);
  }
  // A failed navigation fails once the engine shows its error page: the address and the
  // document answer the same state at once (the error page's), and the old document is gone.
  const std::uint64_t before = page_->Document();
  try {
    page_->Navigate("file://" + dir_->Utf8File("missing.html"));
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Navigation);
    EXPECT_NE(std::string(e.what()).find("ERR_FILE_NOT_FOUND"), std::string::npos);
  }
  EXPECT_GT(page_->Document(), before);
  EXPECT_EQ(page_->Url(), "file://" + dir_->Utf8File("missing.html"));
  EXPECT_NE(Text("location.href"), "file://" + dir_->Utf8File("popup.html"));
  EXPECT_NE(Text("document.title"), "Popup");
}

// A function's long text answer comes whole, in chunks of the engine's messages: texts of random
// characters from a fixed seed (quotes, backslashes, control characters, letters of other scripts
// and characters outside the first plane, some placed across the chunks' bounds), of lengths
// around the bounds; each comes back as the page holds it, the long ones in a few calls, and the
// page keeps none of it afterwards.
TEST_F(RealEngine, ALongTextAnswerComesWholeInChunks) {
  std::mt19937 random(6301);
  const auto text = [&](std::size_t units) {
    static const char32_t kPool[] = {U'a',    U'Z',    U'0',      U' ',      U'"',      U'\\',         U'\n',
                                     U'\x01', U'\x7f', U'\u00e9', U'\u0416', U'\u7ae0', U'\U0001F600', U'\U00020000'};
    std::u16string t;
    while (t.size() < units) {
      // A character outside the first plane just before each chunk's bound, so that its two halves
      // would fall on both sides of it.
      const bool straddle = (t.size() + 1) % Page::kTextChunk == 0 && t.size() + 2 <= units;
      const char32_t c = straddle ? U'\U0001F600' : kPool[random() % std::size(kPool)];
      if (c > 0xFFFF && t.size() + 2 > units) continue;
      if (c > 0xFFFF) {
        t.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        t.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        t.push_back(static_cast<char16_t>(c));
      }
    }
    return WideToUtf8(t);
  };
  const std::string document = page_->Evaluate("document").ObjectId();
  auto& connection = page_->Conn();
  const std::size_t lengths[] = {
      0, 1, Page::kTextChunk, Page::kWholeText, Page::kWholeText + 1, 3 * Page::kTextChunk + 7, 1'000'000};
  for (const std::size_t length : lengths) {
    const std::string sent = text(length);
    const auto before = connection.CallsSent();
    const RemoteValue r = page_->CallOnForText(document, "function(t) { return t; }", Json::array({{{"value", sent}}}));
    const auto calls = connection.CallsSent() - before;
    EXPECT_EQ(r.Type(), "string");
    EXPECT_TRUE(r.object.value("value", std::string()) == sent) << length;
    if (length <= Page::kWholeText) EXPECT_EQ(calls, 1) << length;
    else EXPECT_LE(calls, static_cast<std::int64_t>(length / (Page::kTextChunk - 1) + 1)) << length;
    EXPECT_EQ(Text("String(window.__pwChunks ? window.__pwChunks.map.size : 0)"), "0") << length;
  }
  // A short text that starts as the chunks' header does comes as it is; other answers as CallOn
  // answers them, a failure as its error.
  const std::string header = "\x02pwChunks:1:3:abc";
  EXPECT_EQ(page_->CallOnForText(document, "function(t) { return t; }", Json::array({{{"value", header}}}))
                .object.value("value", std::string()),
            header);
  EXPECT_EQ(page_->CallOnForText(document, "function() { return 7; }").object["value"], 7);
  EXPECT_TRUE(page_->CallOnForText(document, "function() { return this.body; }").IsObject());
  try {
    page_->CallOnForText(document, "function() { throw new Error('no answer'); }");
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Script);
    EXPECT_NE(std::string(e.what()).find("no answer"), std::string::npos);
  }
}

TEST_F(RealEngine, ClicksAndTypes) {
  page_->Click(60, 25);
  EXPECT_EQ(Text("document.getElementById('out').textContent"), "clicked");
  page_->Click(60, 145);
  page_->InsertText("abc");
  page_->Key("Enter");
  EXPECT_EQ(Text("document.getElementById('out').textContent"), "enter:abc");
}

TEST_F(RealEngine, ADialogBlocksThePageUntilClosed) {
  page_->Click(60, 65);
  ASSERT_TRUE(page_->OpenDialog());
  EXPECT_EQ(page_->OpenDialog()->message, "Hello");
  EXPECT_THROW(page_->Evaluate("1"), BrowserError);
  page_->CloseDialog(true);
  EXPECT_EQ(Text("document.getElementById('out').textContent"), "after alert");
}

TEST_F(RealEngine, APopupOpensAsAPageWithItsOpener) {
  std::promise<std::shared_ptr<Page>> popup;
  std::once_flag once;
  browser_->OnNewPage([&](const std::shared_ptr<Page>& p) { std::call_once(once, [&] { popup.set_value(p); }); });
  page_->Click(60, 105);
  auto future = popup.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  auto p = future.get();
  EXPECT_EQ(p->OpenerId(), page_->TargetId());
  p->Close();
}

// A page that opens a hundred windows as it loads still loads: its popups beyond the few kept
// attached are closed unattended and counted, never waited for. An engine of its own: the shared
// one keeps the new-page handlers of earlier tests.
TEST_F(RealEngine, APageThatOpensAHundredWindowsStillLoads) {
  std::ofstream(dir_->Utf8File("windows.html")) << "<html><head><title>Windows</title></head><body><script>"
                                                   "for (var i = 0; i < 100; ++i) window.open('about:blank', 'w' + i);"
                                                   "</script>loaded</body></html>";
  auto own = Browser::Launch();
  auto opener = own->NewPage();
  opener->Navigate("file://" + dir_->Utf8File("windows.html"));
  EXPECT_EQ(opener->Title(), "Windows");
  EXPECT_GT(opener->PopupsOpened(), 0);
  EXPECT_LE(opener->PopupsOpened() - opener->PopupsClosed(), static_cast<int>(kMaxAttachedPopups));
  std::size_t attached = 0;
  for (const auto& p : own->Pages()) attached += p->OpenerId() == opener->TargetId() ? 1 : 0;
  EXPECT_LE(attached, kMaxAttachedPopups);
  const pid_t pid = own->ProcessId();
  own.reset();
  EXPECT_EQ(LiveProcessesInGroup(pid), 0);
}

TEST_F(RealEngine, ScreenshotsArePngOfTheViewportOrTheClip) {
  auto width = [](const std::string& png) {
    return png.size() > 24 ? (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]) : 0;
  };
  const std::string viewport = page_->Screenshot();
  ASSERT_EQ(viewport.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(width(viewport), 1280);
  EXPECT_EQ(width(page_->Screenshot(Clip{10, 10, 100, 30})), 100);
}

// A page settles once two frames passed and no image in view or font is loading: an image in
// view that never comes holds it up to the load limit (a round that waited, then one more), one
// below the viewport does not, and a page that never stops moving (an animation, a script that
// changes the page every frame and every few milliseconds) settles in one round all the same.
TEST_F(RealEngine, APageSettlesAfterTheLoadsInViewAndNeverHangsOnAnAnimation) {
  pw::test::LoopbackHttpServer server;
  pw::test::LoopbackHttpServer::Page never;
  never.hang = true;
  server.Put("/never.png", never);
  server.Put("/tall.html", R"(<!DOCTYPE html><html><body style="margin:0;height:5000px">
    <div id="spin" style="width:50px;height:50px;background:red;animation:spin 1s linear infinite"></div>
    <div id="clock">0</div>
    <style>@keyframes spin { to { transform: rotate(360deg); } }</style>
    <script>let n = 0; const tick = () => { document.getElementById('clock').textContent = ++n;
      requestAnimationFrame(tick); }; tick(); setInterval(() => { document.body.dataset.n = n; }, 4);</script>
    </body></html>)");
  page_->Navigate(server.Url("/tall.html"));
  EXPECT_EQ(page_->AwaitSettled(), 1);
  // The image asked for once the page has loaded (the load does not wait for it).
  page_->Evaluate(
      "const i = new Image(20, 20); i.id = 'late'; i.src = '/never.png';"
      "i.style = 'position:absolute;left:0;top:4000px'; document.body.append(i); 0");
  ASSERT_TRUE(server.WaitForRequests("/never.png", 1, 30s));
  EXPECT_EQ(page_->AwaitSettled(200ms), 1);  // below the viewport
  page_->Evaluate("document.getElementById('late').style.top = '100px'");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(page_->AwaitSettled(300ms), 2);  // in view: waited for, up to the limit
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(page_->AwaitSettled(0ms, 5), 1);  // no time left for loads: the frames alone
}

TEST_F(RealEngine, LoadsFromALoopbackServer) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  listen(server, 4);
  std::thread serve([server] {
    for (;;) {
      const int client = accept(server, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      const ssize_t n = read(client, request, sizeof request);
      const bool page = n > 0 && std::string(request, static_cast<std::size_t>(n)).rfind("GET / ", 0) == 0;
      const std::string body = page ? "<html><head><title>Served</title></head><body>hi</body></html>" : "";
      const std::string answer =
          std::string(page ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
          "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      (void)!write(client, answer.data(), answer.size());
      close(client);
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  page_->Navigate(url);
  EXPECT_EQ(page_->Title(), "Served");
  shutdown(server, SHUT_RDWR);
  serve.join();
  close(server);
}

// Waits (30 s at most, on the real clock) for the next event of a page that passes a test; the
// handler shares its state, so it may still run after the wait is gone.
class NextEvent {
 public:
  NextEvent(Page& page, std::function<bool(const ProtocolEvent&)> test) : page_(page), state_(new State) {
    future_ = state_->promise.get_future();
    id_ = page.Subscribe([state = state_, test = std::move(test)](const ProtocolEvent& e) {
      if (!test(e)) return;
      std::lock_guard g(state->lock);
      if (!state->done) state->promise.set_value();
      state->done = true;
    });
  }
  ~NextEvent() { page_.Unsubscribe(id_); }
  bool Wait() { return future_.wait_for(30s) == std::future_status::ready; }

 private:
  struct State {
    std::mutex lock;
    bool done = false;
    std::promise<void> promise;
  };
  Page& page_;
  std::shared_ptr<State> state_;
  std::future<void> future_;
  int id_ = 0;
};

// A load that stops before its load event (the page's window.stop() while an image still loads)
// has loaded where its document is complete; a document still loading has not, and its wait ends at
// its deadline. Either way the next call of the page works. The held load's deadline is far above
// the engine's answer to the navigation itself, which a loaded machine gives late (the wait then
// ends before the load, in other words); how far the held document got by its deadline depends on
// the machine's speed too: its image asked for and its parse done (an event in the page) are
// awaited before it is read.
TEST_F(RealEngine, AStoppedLoadWithACompleteDocumentHasLoaded) {
  test::LoopbackHttpServer server;
  test::LoopbackHttpServer::Page never;
  never.hang = true;
  never.contentType = "image/png";
  server.Put("/never.png", never);
  server.Put("/held.png", never);
  server.Put("/stop.html",
             "<html><head><title>Stopped</title></head><body><img src=\"/never.png\">"
             "<script>setTimeout(() => window.stop(), 100);</script></body></html>");
  server.Put("/held.html", "<html><head><title>Held</title></head><body><img src=\"/held.png\"></body></html>");
  const Json parsed = {
      {"expression",
       "new Promise(r => document.readyState !== 'loading' ? r() : addEventListener('DOMContentLoaded', () => r()))"},
      {"awaitPromise", true}};
  struct Row {
    const char* path;
    std::chrono::milliseconds deadline;
    const char* failure;  // nullptr: it loads
    const char* title;
  } rows[] = {
      {"/stop.html", 20000ms, nullptr, "Stopped"},
      {"/held.html", 5000ms, "The browser did not answer the load of URL in time", "Held"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string url = server.Url(row.path);
    std::string failure;
    try {
      page_->Navigate(url, row.deadline);
    } catch (const BrowserError& e) {
      failure = e.what();
    }
    std::string expected = row.failure ? row.failure : "";
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, url);
    EXPECT_EQ(failure, expected);
    if (row.failure) {
      ASSERT_TRUE(server.WaitForRequests("/held.png", 1, 30s));
      page_->Conn().Call("Runtime.evaluate", parsed, page_->SessionId(), 30s);
    }
    EXPECT_EQ(Text("document.title"), row.title);
    EXPECT_EQ(Text("document.readyState"), row.failure ? "interactive" : "complete");
  }
}

// An authentication challenge of a document: an open login that ends the navigation's wait and
// holds the page's calls, until it is answered (wrong credentials ask again) or a new navigation
// replaces it; a login policy answers at once. Each case has its own path and credentials: the
// engine remembers credentials that worked and offers them to the same server again.
TEST_F(RealEngine, AnAuthenticationChallengeIsAnOpenLoginUntilAnswered) {
  test::LoopbackHttpServer server;
  auto guarded = [](const char* title, const char* realm, const char* user) {
    test::LoopbackHttpServer::Page page;
    page.body = std::string("<html><head><title>") + title + "</title></head><body>in</body></html>";
    page.realm = realm;
    page.user = user;
    page.password = "secret";
    return page;
  };
  server.Put("/in.html", guarded("In", "Test realm", "ann"));
  server.Put("/other.html", guarded("Other", "Other realm", "bob"));
  server.Put("/open.html", "<html><head><title>Open</title></head><body>open</body></html>");
  const std::string frame = page_->TargetId();
  auto load = [frame](const ProtocolEvent& e) {
    return e.method == "Page.lifecycleEvent" && e.params.value("name", std::string()) == "load" &&
           e.params.value("frameId", std::string()) == frame;
  };

  // The navigation ends with the login open; the old document still answers.
  page_->Navigate(server.Url("/in.html"));
  auto login = page_->OpenLogin();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->url, server.Url("/in.html"));
  EXPECT_EQ(login->realm, "Test realm");
  EXPECT_EQ(login->origin, server.Url(""));
  EXPECT_EQ(login->scheme, "basic");
  EXPECT_FALSE(login->proxy);
  // The engine holds the page's calls meanwhile: they fail at once.
  try {
    page_->Evaluate("document.title");
    ADD_FAILURE() << "the page answered while its login was open";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Login);
    EXPECT_EQ(std::string(e.what()), "A login of the page is open: " + server.Url("/in.html"));
  }
  EXPECT_EQ(page_->Title(), "Engine test");  // the target's own facts still answer
  // A new navigation cancels it.
  page_->Navigate(server.Url("/open.html"));
  EXPECT_FALSE(page_->OpenLogin());
  EXPECT_EQ(page_->Title(), "Open");
  EXPECT_THROW(page_->AnswerLogin({}), BrowserError);

  // Wrong credentials: the server asks again; the right ones open the page.
  {
    NextEvent again(*page_, [count = std::make_shared<int>(0)](const ProtocolEvent& e) {
      return e.method == "Fetch.authRequired" && ++*count == 2;
    });
    page_->Navigate(server.Url("/in.html"));
    ASSERT_TRUE(page_->OpenLogin());
    page_->AnswerLogin({true, "ann", "wrong"});
    ASSERT_TRUE(again.Wait());
  }
  ASSERT_TRUE(page_->OpenLogin());
  {
    NextEvent loaded(*page_, load);
    page_->AnswerLogin({true, "ann", "secret"});
    ASSERT_TRUE(loaded.Wait());
  }
  EXPECT_FALSE(page_->OpenLogin());
  EXPECT_EQ(page_->Title(), "In");
  EXPECT_EQ(server.Authorised("/in.html"), 1);

  // A policy answers as the challenge arrives: the navigation waits for the page's load.
  std::vector<std::string> asked;
  page_->SetLoginPolicy([&](const LoginInfo& info) -> std::optional<LoginAnswer> {
    asked.push_back(info.realm);
    return LoginAnswer{true, "bob", "secret"};
  });
  page_->Navigate(server.Url("/other.html"));
  page_->SetLoginPolicy(nullptr);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), "Other realm");
  EXPECT_FALSE(page_->OpenLogin());
  EXPECT_EQ(page_->Title(), "Other");
}

TEST_F(RealEngine, AKilledEngineFailsItsCallsAndLeavesNothingBehind) {
  auto own = Browser::Launch();
  const pid_t pid = own->ProcessId();
  std::promise<void> closed;
  own->OnClosed([&] { closed.set_value(); });
  auto page = own->Pages().front();
  auto hang = page->Conn().Send("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                                page->SessionId());
  kill(pid, SIGKILL);
  try {
    hang.Wait();
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Closed);
  }
  ASSERT_EQ(closed.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_THROW(page->Evaluate("1"), BrowserError);
  own->Close();
  EXPECT_EQ(LiveProcessesInGroup(pid), 0);  // the whole group is gone
}

std::u16string TextOf(const test::DispatchResult& r) {
  return r.value.Ptr()->vt == VT_BSTR ? std::u16string(BstrView(r.value.Ptr()->bstrVal)) : u"<not a text>";
}

IDispatch* Object(const test::DispatchResult& r) {
  return r.value.Ptr()->vt == VT_DISPATCH ? r.value.Ptr()->pdispVal : nullptr;
}

TEST_F(RealEngine, TheHostsDocumentsAndElementsAnswerLateBoundCalls) {
  host::TestHostOptions options;
  options.interactive = false;
  host::TestHost host(options);
  auto tested = host.Browsers().Launch(host::BrowserKind::InternetExplorer, "file://" + dir_->Utf8File("page.html"));
  auto document = host.Browsers().Document(*tested);
  IDispatch* doc = document.Get();
  EXPECT_EQ(TextOf(test::Get(doc, u"title")), u"Engine test");
  EXPECT_EQ(TextOf(test::Get(doc, u"Title")), u"Engine test");  // ignoring case
  ASSERT_EQ(test::Put(doc, u"title", OleVariant(u"Changed")).hr, S_OK);
  EXPECT_EQ(TextOf(test::Get(doc, u"title")), u"Changed");

  auto input = test::Get(doc, u"getElementById", {OleVariant(u"in")});
  ASSERT_NE(Object(input), nullptr);
  ASSERT_EQ(test::Put(Object(input), u"value", OleVariant(u"typed")).hr, S_OK);
  EXPECT_EQ(TextOf(test::Get(Object(input), u"value")), u"typed");
  EXPECT_EQ(test::Get(Object(input), u"nosuchmember").hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(test::Get(Object(input), u"placeholder").value.Ptr()->vt, VT_BSTR);

  // Collections: length, item, and the default member with an index.
  auto items = test::Get(doc, u"getElementsByTagName", {OleVariant(u"li")});
  ASSERT_NE(Object(items), nullptr);
  auto length = test::Get(Object(items), u"length");
  EXPECT_EQ(length.value.Ptr()->vt, VT_I4);
  EXPECT_EQ(length.value.Ptr()->lVal, 3);
  auto second = test::Get(Object(items), u"item", {OleVariant(1)});
  EXPECT_EQ(TextOf(test::Get(Object(second), u"textContent")), u"two");
  auto third = test::InvokeId(Object(items), DISPID_VALUE, DISPATCH_PROPERTYGET, {OleVariant(2)});
  EXPECT_EQ(TextOf(test::Get(Object(third), u"textContent")), u"three");
  EXPECT_EQ(test::Get(Object(items), u"item", {OleVariant(9)}).value.Ptr()->vt, VT_NULL);

  // The page-side members: XPath, CSS and the element identifier.
  auto xpath = test::InvokeId(doc, dispids::IpwPageObject::kEvaluateXPath, DISPATCH_METHOD,
                              {OleVariant(u"//li"), OleVariant(false)});
  ASSERT_EQ(xpath.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  std::int32_t upper = -1;
  SafeArrayGetUBound(xpath.value.Ptr()->parray, 1, &upper);
  EXPECT_EQ(upper, 2);
  auto count = test::InvokeId(doc, dispids::IpwPageObject::kEvaluateXPath, DISPATCH_METHOD,
                              {OleVariant(u"count(//li)"), OleVariant(false)});
  EXPECT_EQ(count.value.Ptr()->lVal, 3);
  auto single = test::InvokeId(doc, dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                               {OleVariant(u"#out"), OleVariant(true)});
  EXPECT_EQ(TextOf(test::Get(Object(single), u"textContent")), u"none");
  auto none = test::InvokeId(doc, dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                             {OleVariant(u".nothing"), OleVariant(true)});
  EXPECT_EQ(none.value.Ptr()->vt, VT_NULL);
  auto all = test::InvokeId(doc, dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                            {OleVariant(u"button"), OleVariant(false)});
  ASSERT_EQ(all.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  const auto id1 = TextOf(test::InvokeId(Object(single), dispids::IpwPageObject::kElementId, DISPATCH_PROPERTYGET));
  auto again = test::InvokeId(doc, dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                              {OleVariant(u"#out"), OleVariant(true)});
  EXPECT_EQ(TextOf(test::InvokeId(Object(again), dispids::IpwPageObject::kElementId, DISPATCH_PROPERTYGET)), id1);
  EXPECT_NE(TextOf(test::InvokeId(Object(input), dispids::IpwPageObject::kElementId, DISPATCH_PROPERTYGET)), id1);

  // A script exception, then an object of a document the page has left.
  auto thrown = test::Get(doc, u"querySelector", {OleVariant(u"[[[")});
  EXPECT_EQ(thrown.hr, DISP_E_EXCEPTION);
  EXPECT_NE(thrown.error.find("not a valid selector"), std::string::npos);
  tested->page->Navigate("file://" + dir_->Utf8File("popup.html"));
  auto stale = test::Get(Object(input), u"value");
  EXPECT_EQ(stale.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(stale.error, "The object no longer exists");
  EXPECT_EQ(TextOf(test::Get(host.Browsers().Document(*tested).Get(), u"title")), u"Popup");
}

// A page object's reads name the member helper its world's window keeps. A page that lost it (or
// never had it, a new document) still answers every read, the helper made again; the page's own
// scripts, whatever globals and prototypes they overwrite, reach neither the helper nor the reads;
// a member whose value is the text a window without the helper answers reads as itself.
TEST_F(RealEngine, ReadsNameTheMemberHelperTheWindowKeeps) {
  auto names = std::make_shared<page_side::DomNames>();
  const auto helpers = [&] {
    return page_->EvaluateApart("Object.getOwnPropertyNames(window).filter(n => n.startsWith('__pwMember')).length")
        .object.value("value", -1);
  };
  const auto dropHelpers = [&] {
    page_->EvaluateApart(
        "for (const n of Object.getOwnPropertyNames(window)) if (n.startsWith('__pwMember')) delete window[n]; 0");
  };
  auto document = page_side::DocumentObject(page_, names);
  EXPECT_EQ(helpers(), 0);
  EXPECT_EQ(TextOf(test::Get(document.Get(), u"title")), u"Engine test");
  EXPECT_EQ(helpers(), 1) << "the first read leaves the helper in its window";
  EXPECT_EQ(TextOf(test::Get(document.Get(), u"title")), u"Engine test");
  EXPECT_EQ(helpers(), 1);
  dropHelpers();
  EXPECT_EQ(TextOf(test::Get(document.Get(), u"title")), u"Engine test");
  EXPECT_EQ(helpers(), 1) << "a read where the window lost it makes it again";
  ASSERT_EQ(test::Put(document.Get(), u"title", OleVariant(u"Put")).hr, S_OK);
  EXPECT_EQ(Text("document.title"), "Put");
  // The page's scripts spoil what they can reach.
  page_->Evaluate(
      "for (const n of Object.getOwnPropertyNames(window)) if (n.startsWith('__pw')) delete window[n];"
      "Function.prototype.apply = () => 'spoiled'; Function.prototype.call = () => 'spoiled';"
      "Object.defineProperty = () => { throw new Error('spoiled'); }; window.JSON = null; 0");
  EXPECT_EQ(TextOf(test::Get(document.Get(), u"title")), u"Put");
  auto out = test::Get(document.Get(), u"getElementById", {OleVariant(u"out")});
  ASSERT_NE(Object(out), nullptr);
  EXPECT_EQ(TextOf(test::Get(Object(out), u"textContent")), u"none");
  // A text that is the answer of a window without the helper.
  const char noHelper = page_side::scripts::calls::kTagNoHelper;  // member_calls.txt's tag
  page_->Evaluate("document.getElementById('out').textContent = '\\u0001" + std::string(1, noHelper) + "'");
  EXPECT_EQ(TextOf(test::Get(Object(out), u"textContent")), u"\x01" + std::u16string(1, noHelper));
  EXPECT_EQ(TextOf(test::Get(Object(out), u"textContent")), u"\x01" + std::u16string(1, noHelper));
  EXPECT_EQ(helpers(), 1);
  // A new document: its window has no helper until its first read.
  page_->Navigate("file://" + dir_->Utf8File("popup.html"));
  auto popup = page_side::DocumentObject(page_, names);
  EXPECT_EQ(helpers(), 0);
  EXPECT_EQ(TextOf(test::Get(popup.Get(), u"title")), u"Popup");
  EXPECT_EQ(TextOf(test::Get(popup.Get(), u"title")), u"Popup");
  EXPECT_EQ(helpers(), 1);
}

// A script's loop over a live collection (doc.links[i].innerText) answers what the page answers
// in a few round trips: the collection is the same object at each read, an item read from it
// brings the same member of the next items (in windows that grow while the loop goes on), kept
// while the document's change count is unchanged; past the end is undefined; a change of the
// page is seen by the next read.
TEST_F(RealEngine, ALoopOverALiveCollectionCostsAFewRoundTrips) {
  host::TestHostOptions options;
  options.interactive = false;
  host::TestHost host(options);
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + dir_->Utf8File("page.html"));
  tested->page->Evaluate(R"((() => {
    const ul = document.createElement('ul');
    for (let i = 0; i < 2000; ++i) {
      const a = document.createElement('a');
      a.href = '#s' + i;
      a.innerHTML = i % 7 === 3 ? 'Part <b>' + i + '</b>' : 'Part ' + i;
      if (i === 11) a.style.display = 'none';  // no text shown: innerText differs from textContent
      ul.appendChild(document.createElement('li')).appendChild(a);
    }
    document.body.appendChild(ul);
  })())");
  auto document = host.Browsers().Document(*tested);
  host.RuntimeObjects().Register(u"doc", document.Get());
  auto out = MakeObject<TScriptOutput>();
  host.RuntimeObjects().Register(u"out", static_cast<IDispatch*>(out.Get()));
  host::ScriptEngine engine(host.RuntimeObjects());
  host::ScriptError error;
  auto& connection = host.Browsers().Engine().Conn();
  const auto engineAnswer = [&](const std::string& expression) {
    return Utf8ToWide(tested->page->Evaluate(expression).object.value("value", std::string()));
  };
  const std::string loop = R"(
    var texts = [];
    for (var i = 0; i < doc.links.length; i++) texts.push(doc.links[i].innerText + ' ' + doc.links[i].href.replace(/.*#/, '#'));
    out.text = texts.join('|');
    out.text = String(doc.links[doc.links.length]) + ' ' + doc.links[5].id + ' ' + doc.links.item(6).innerText;
  )";
  // The host clock stands still from here on: a window's values hold for 50 ms of it from their
  // sending (fresh_reads.h), so how many windows a loop takes is the loop's alone, not how fast
  // the machine answers (each window's answer then comes at once: the next grows eightfold).
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  auto before = connection.CallsSent();
  ASSERT_TRUE(engine.Run("loop.js", loop, error)) << error.Text();
  const auto calls = connection.CallsSent() - before;
  // A window per member that grows while the loop goes on, not a call per item (that would be
  // 4000 for these two members): the look-ups, three windows each of the items, their innerText
  // and their href, and the last line's reads (28 calls when this was written).
  EXPECT_LE(calls, 1000) << "round trips of a loop over 2000 items";
  EXPECT_LE(calls, 40) << "round trips of a loop over 2000 items, the host clock standing still";
  // The same in one evaluation of the page (whose document has a link of its own before them).
  const std::string inPage =
      "Array.from(document.links, a => a.innerText + ' ' + a.href.replace(/.*#/, '#')).join('|')";
  const auto expected = engineAnswer(inPage);
  EXPECT_NE(expected.find(u"|Part 3 #s3|"), WideString::npos);
  ASSERT_EQ(out->texts.size(), 2u);
  EXPECT_EQ(out->texts[0], expected);
  EXPECT_EQ(out->texts[1],
            engineAnswer("String(document.links[document.links.length]) + ' ' + document.links[5].id + ' ' + "
                         "document.links.item(6).innerText"));
  EXPECT_EQ(out->texts[1], u"undefined  Part 5");

  // The page changes: the next loop reads it anew.
  tested->page->Evaluate("document.links[5].textContent = 'changed'; document.links[1999].remove()");
  ASSERT_TRUE(engine.Run("loop.js", loop, error)) << error.Text();
  ASSERT_EQ(out->texts.size(), 4u);
  EXPECT_EQ(out->texts[2], engineAnswer(inPage));
  EXPECT_NE(out->texts[2].find(u"|changed #s4|"), WideString::npos);
  EXPECT_EQ(out->texts[2].find(u"#s1998"), WideString::npos) << "the removed link";
  EXPECT_TRUE(out->texts[2].ends_with(u"|Part 1997 #s1997|Part 1999 #s1999"));

  // A value written through an item (scrollTop, which the page does not count as a change) is
  // read back as written, not as the loop before read it.
  tested->page->Evaluate(
      "for (let i = 0; i < 8; ++i) document.body.insertAdjacentHTML('beforeend', \"<div class='s' "
      "style='height:20px;overflow:auto'><p style='height:200px'>s</p></div>\")");
  ASSERT_TRUE(engine.Run("scroll.js", R"(
    var s = doc.getElementsByClassName('s'), tops = [];
    for (var i = 0; i < s.length; i++) tops.push(s[i].scrollTop);
    s[3].scrollTop = 40;
    out.text = tops.join(',') + ' ' + s[3].scrollTop + ' ' + s[4].scrollTop;
  )",
                         error))
      << error.Text();
  ASSERT_EQ(out->texts.size(), 5u);
  EXPECT_EQ(out->texts[4], u"0,0,0,0,0,0,0,0 40 0");

  // The page-side helper of these reads is kept on the window of the host's world apart (so the
  // engine optimises it across calls): the page's own window has no such name, and a page that
  // writes a name of that kind or takes one away is answered right by the next loop.
  const std::string keptNames = "Object.getOwnPropertyNames(window).filter(k => k.startsWith('__pwPrefetch'))";
  EXPECT_EQ(
      engineAnswer(keptNames + ".length + ' ' + Object.keys(window).filter(k => k.startsWith('__pwPrefetch')).length"),
      u"0 0");
  tested->page->Evaluate("window.__pwPrefetch1 = 42");
  for (const char* spoil : {"window[k] = 42", "delete window[k]"}) {
    tested->page->Evaluate("for (const k of " + keptNames + ") " + spoil);
    ASSERT_TRUE(engine.Run("loop.js", loop, error)) << error.Text();
    ASSERT_GE(out->texts.size(), 3u);
    EXPECT_EQ(out->texts[out->texts.size() - 2], engineAnswer(inPage)) << spoil;
  }
}

TEST_F(RealEngine, ListElementsAnswerTheirItemsInAFewRoundTrips) {
  // The host clock stands still but where the test moves it: how old a read is, and so how many
  // reads the loop takes, is the test's, not the machine's speed.
  ManualClock clock(1000);
  host::TestHostOptions options;
  options.interactive = false;
  options.clock = &clock;
  host::TestHost host(options);
  auto tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + dir_->Utf8File("page.html"));
  tested->page->Evaluate(R"((() => {
    const s = document.createElement('select');
    s.id = 'many'; s.multiple = true;
    for (let i = 0; i < 2000; ++i) s.add(new Option('item ' + i, 'v' + i));
    s.options[5].disabled = true; s.options[7].selected = true; s.options[9].selected = true;
    document.body.appendChild(s);
    const t = document.createElement('div');
    t.setAttribute('role', 'tablist');
    t.innerHTML = '<span role="tab">First</span><span role="tab" aria-selected="true"> Second </span>';
    document.body.appendChild(t);
    document.body.appendChild(document.createElement('p')).id = 'plain';
  })())");
  auto document = host.Browsers().Document(*tested);
  auto list = test::Get(document.Get(), u"getElementById", {OleVariant(u"many")});
  IDispatch* select = Object(list);
  ASSERT_NE(select, nullptr);
  auto& connection = host.Browsers().Engine().Conn();

  EXPECT_EQ(test::Get(select, u"LineCount").value.Ptr()->lVal, 2000);
  const auto before = connection.CallsSent();
  for (std::int32_t i = 0; i < 2000; ++i) {
    auto text = test::Get(select, u"LineText", {OleVariant(i)});
    ASSERT_EQ(TextOf(text), u"item " + Utf8ToWide(std::to_string(i)));
  }
  // All texts in one read, read again only once that read is 50 ms old (fresh_reads.h); a read per
  // item would be 2000.
  EXPECT_LE(connection.CallsSent() - before, 2);
  clock.Advance(page_side::kFreshReadMs);
  const auto old = connection.CallsSent();
  EXPECT_EQ(TextOf(test::Get(select, u"LineText", {OleVariant(1999)})), u"item 1999");
  EXPECT_GT(connection.CallsSent(), old) << "a read 50 ms old is read again";
  EXPECT_EQ(test::Get(select, u"LineText", {OleVariant(2000)}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(test::Get(select, u"LineSelected").value.Ptr()->lVal, 7);
  auto selected = test::Get(select, u"LinesSelected");
  ASSERT_EQ(selected.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  std::int32_t upper = -1;
  SafeArrayGetUBound(selected.value.Ptr()->parray, 1, &upper);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(test::Get(select, u"LineDisabled", {OleVariant(5)}).value.Ptr()->boolVal, VARIANT_TRUE);
  EXPECT_EQ(test::Get(select, u"LineDisabled", {OleVariant(6)}).value.Ptr()->boolVal, VARIANT_FALSE);
  EXPECT_EQ(test::Get(select, u"IsMultiSelect").value.Ptr()->boolVal, VARIANT_TRUE);
  EXPECT_EQ(test::Get(select, u"Enabled").value.Ptr()->boolVal, VARIANT_TRUE);

  // A change of the list is seen by the next read: the kept texts are not answered any more.
  tested->page->Evaluate("document.getElementById('many').options[3].text = 'renamed'");
  EXPECT_EQ(test::Get(select, u"LineCount").value.Ptr()->lVal, 2000);
  EXPECT_EQ(TextOf(test::Get(select, u"LineText", {OleVariant(3)})), u"renamed");
  tested->page->Evaluate("document.getElementById('many').disabled = true");
  EXPECT_EQ(test::Get(select, u"Enabled").value.Ptr()->boolVal, VARIANT_FALSE);

  // Texts with the answer's own separators, digits, none at all, whitespace the engine folds and
  // characters beyond one UTF-16 unit read as the engine itself reads them, by any whole-number
  // or fractional index.
  tested->page->Evaluate(R"((() => {
    const s = document.createElement('select');
    s.id = 'odd';
    for (const t of ['', 'a;b,c', '12,3;', '\u00e9 \u00fc', '\ud83d\ude00 x', '  spaced \n  out ', ';', ','])
      s.add(new Option(t));
    document.body.appendChild(s);
  })())");
  auto oddList = test::Get(document.Get(), u"getElementById", {OleVariant(u"odd")});
  IDispatch* odd = Object(oddList);
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(test::Get(odd, u"LineCount").value.Ptr()->lVal, 8);
  for (std::int32_t i = 0; i < 8; ++i) {
    const auto own = tested->page->Evaluate("document.getElementById('odd').options[" + std::to_string(i) + "].text");
    const WideString expected = Utf8ToWide(own.object.value("value", std::string("?")));
    EXPECT_EQ(TextOf(test::Get(odd, u"LineText", {OleVariant(i)})), expected) << i;
    EXPECT_EQ(TextOf(test::Get(odd, u"LineText", {OleVariant::Of(VT_I2, i)})), expected) << i;
    EXPECT_EQ(TextOf(test::Get(odd, u"LineText", {OleVariant(i + 0.5)})), expected) << i;
  }
  EXPECT_EQ(TextOf(test::Get(odd, u"LineText", {OleVariant(5)})), u"spaced out");
  // The rule for any texts: 300 of random pieces (the answer's separators, digits, quotes,
  // whitespace, characters of two and three UTF-8 bytes and of two UTF-16 units), fixed seed.
  {
    static const char* const kPieces[] = {"a",  "Z",  "0",  "7",  ",",      ";",      ":",         " ",
                                          "\t", "\n", "\"", "\\", "\u00e9", "\u20ac", "\U0001F600"};
    std::mt19937 random(20261215);
    Json texts = Json::array();
    for (int i = 0; i < 300; ++i) {
      std::string text;
      for (int n = static_cast<int>(random() % 12); n > 0; --n) text += kPieces[random() % std::size(kPieces)];
      texts.push_back(text);
    }
    tested->page->Evaluate("(() => { const s = document.createElement('select'); s.id = 'random'; for (const t of " +
                           texts.dump() + ") s.add(new Option(t)); document.body.appendChild(s); })()");
    const auto own =
        tested->page->Evaluate("JSON.stringify(Array.from(document.getElementById('random').options, o => o.text))");
    const Json expected = Json::parse(own.object.value("value", std::string("[]")));
    ASSERT_EQ(expected.size(), 300u);
    auto randomList = test::Get(document.Get(), u"getElementById", {OleVariant(u"random")});
    for (std::int32_t i = 0; i < 300; ++i) {
      EXPECT_EQ(TextOf(test::Get(Object(randomList), u"LineText", {OleVariant(i)})),
                Utf8ToWide(expected[static_cast<std::size_t>(i)].get<std::string>()))
          << i;
    }
  }
  EXPECT_EQ(test::Get(odd, u"LineText", {OleVariant(-1)}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(test::Get(odd, u"LineText", {OleVariant(u"1")}).hr, DISP_E_EXCEPTION);

  // An ARIA tab list gives its tabs; an element without items refuses.
  auto tabs = test::InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                             {OleVariant(u"[role=tablist]"), OleVariant(true)});
  EXPECT_EQ(test::Get(Object(tabs), u"LineCount").value.Ptr()->lVal, 2);
  EXPECT_EQ(TextOf(test::Get(Object(tabs), u"LineText", {OleVariant(1)})), u"Second");
  EXPECT_EQ(test::Get(Object(tabs), u"LineSelected").value.Ptr()->lVal, 1);
  auto plain = test::Get(document.Get(), u"getElementById", {OleVariant(u"plain")});
  auto refused = test::Get(Object(plain), u"LineCount");
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_NE(refused.error.find("The object has no items"), std::string::npos);
}

TEST_F(RealEngine, AnIExploreBrowserReportsItsEventsInTheOrderOfThatBrowser) {
  host::TestHostOptions options;
  options.interactive = false;
  host::TestHost host(options);
  auto ie = host.Browsers().Launch(host::BrowserKind::InternetExplorer);
  std::mutex mutex;
  std::vector<std::string> seen;
  std::promise<void> popupOpened;
  ie->events->Listen([&](const browser::page_side::BrowserEvent& e) {
    std::lock_guard lock(mutex);
    seen.push_back(browser::page_side::BrowserEventName(e.kind));
    if (e.kind == browser::page_side::BrowserEventKind::NewWindow) popupOpened.set_value();
  });
  const std::string url = "file://" + dir_->Utf8File("page.html");
  host.Browsers().Navigate(*ie, url);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"BeforeNavigate", "DownloadBegin", "NavigateComplete", "DownloadComplete",
                                              "DocumentComplete"}));
  }
  EXPECT_EQ(ie->events->State(), browser::page_side::ReadyState::Complete);
  EXPECT_EQ(ie->events->LocationUrl(), url);
  EXPECT_FALSE(ie->events->Busy());
  // A popup opened by a click is a new browser of the same kind.
  ie->page->Click(60, 105);
  ASSERT_EQ(popupOpened.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(host.Browsers().List().size(), 2u);
  EXPECT_EQ(host.Browsers().List()[1]->kind, host::BrowserKind::InternetExplorer);
}

// The "iexplore" adapter on the real engine: the shell's list reports the browser, its object
// raises the navigation events in the order of that browser and answers its state and document.
TEST_F(RealEngine, TheIExploreObjectsRaiseTheirEventsFromTheEngine) {
  host::TestHostOptions options;
  options.interactive = false;
  host::TestHost host(options);
  ComPtr<IDispatch> list;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, list.PutVoid()), S_OK);
  auto shellSink = MakeObject<test::RecordingSink>();
  test::Advise(list.Get(), DIID_DShellWindowsEvents, shellSink.Get());
  auto ie = host.Browsers().Launch(host::BrowserKind::InternetExplorer);
  ASSERT_EQ(shellSink->Lines().size(), 1u);
  const auto item = test::InvokeId(list.Get(), host::kDispShellItem, DISPATCH_METHOD, {OleVariant(std::int32_t{0})});
  ASSERT_EQ(item.value.Type(), VT_DISPATCH);
  IDispatch* object = item.value.Get().pdispVal;
  auto sink = MakeObject<test::RecordingSink>();
  test::Advise(object, DIID_DWebBrowserEvents2, sink.Get());

  const std::string url = "file://" + dir_->Utf8File("page.html");
  ASSERT_EQ(test::InvokeId(object, host::kDispNavigate, DISPATCH_METHOD, {OleVariant(Utf8ToWide(url))}).hr, S_OK);
  EXPECT_EQ(sink->Lines(), (std::vector<std::string>{"250 " + url, "106", "252 " + url, "104", "259 " + url}));
  EXPECT_EQ(test::InvokeId(object, host::kDispReadyState, DISPATCH_PROPERTYGET).value.AsInt(), 4);
  EXPECT_FALSE(test::InvokeId(object, host::kDispBusy, DISPATCH_PROPERTYGET).value.AsBool());
  EXPECT_EQ(test::InvokeId(object, host::kDispLocationName, DISPATCH_PROPERTYGET).value.AsString(), u"Engine test");
  const auto document = test::InvokeId(object, host::kDispDocument, DISPATCH_PROPERTYGET);
  ASSERT_EQ(document.value.Type(), VT_DISPATCH);
  EXPECT_EQ(test::InvokeId(document.value.Get().pdispVal, test::IdOf(document.value.Get().pdispVal, u"title"),
                           DISPATCH_PROPERTYGET)
                .value.AsString(),
            u"Engine test");
  ASSERT_EQ(test::InvokeId(object, host::kDispQuit, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(sink->Lines().back(), "253");
  EXPECT_EQ(shellSink->Lines().back(), "201 " + std::to_string(host::kShellCookieBase + ie->id));
}

}  // namespace
}  // namespace pw::browser
