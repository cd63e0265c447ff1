// The connection against the scripted engine: answers reach their callers whatever their
// order, events arrive in order on the dispatcher thread, and every way a call can end.
#include "browser/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <random>
#include <set>
#include <future>
#include <thread>

#include "browser/fake_engine.h"
#include "platform/com/apartment.h"

namespace pw::browser {
namespace {

using namespace std::chrono_literals;

struct ConnectionTest : ::testing::Test {
  FakeEngine engine;
  std::vector<std::string> logged;
  std::mutex logMutex;
  std::unique_ptr<Connection> MakeConnection(ConnectionOptions options = {}) {
    options.log = [this](const std::string& text) {
      std::lock_guard lock(logMutex);
      logged.push_back(text);
    };
    return std::make_unique<Connection>(engine.TakeClientEnd(), std::move(options));
  }
};

TEST_F(ConnectionTest, AnswersReachTheirCallersInAnyOrder) {
  engine.On("Test.echo", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  auto first = connection->Send("Test.echo", {{"n", 1}});
  auto second = connection->Send("Test.echo", {{"n", 2}}, "S1");
  const auto call1 = engine.WaitForCall("Test.echo", 1);
  const auto call2 = engine.WaitForCall("Test.echo", 2);
  EXPECT_EQ(call2["sessionId"], "S1");
  EXPECT_FALSE(call1.contains("sessionId"));
  engine.Reply(call2["id"], {{"v", "two"}});
  engine.Reply(call1["id"], {{"v", "one"}});
  EXPECT_EQ(second.Wait()["v"], "two");
  EXPECT_EQ(first.Wait()["v"], "one");
  EXPECT_EQ(connection->PendingCount(), 0u);
}

// A call whose parameters come written (a long function text written once) reaches the engine as
// the same message as one given as values; a text is written as JSON writes it, whatever it holds.
TEST_F(ConnectionTest, AWrittenCallIsTheSameMessageAsOneOfValues) {
  engine.On("Test.echo", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  const FakeEngine::Json params = {{"functionDeclaration", "function() { return \"\\u00e9\\n\"; }"},
                                   {"arguments", FakeEngine::Json::array({{{"value", 1}}})}};
  auto given = connection->Send("Test.echo", params, "S1");
  auto written = connection->SendWritten("Test.echo", JsonText(params), "S1");
  auto bare = connection->SendWritten("Test.echo", JsonText(params));
  auto call1 = engine.WaitForCall("Test.echo", 1);
  auto call2 = engine.WaitForCall("Test.echo", 2);
  auto call3 = engine.WaitForCall("Test.echo", 3);
  for (auto* call : {&call1, &call2, &call3}) {
    engine.Reply((*call)["id"], {{"v", 1}});
    call->erase("id");
  }
  EXPECT_EQ(call1, call2);
  EXPECT_EQ(call3["params"], params);
  EXPECT_FALSE(call3.contains("sessionId"));
  for (auto* call : {&given, &written, &bare}) EXPECT_EQ(call->Wait()["v"], 1);
  for (const std::string text : {"", "Runtime.evaluate", "-4711.2.17", "a \"quoted\" \\ text", "tab\there",
                                 "\x01pwFound", "caf\xc3\xa9", "bad \xff byte", "~\x7f"})
    EXPECT_EQ(JsonString(text), JsonText(FakeEngine::Json(text))) << text;
}

TEST_F(ConnectionTest, TheEnginesErrorFailsItsCall) {
  engine.On("Test.fail", [](const FakeEngine::Json&) { return FakeEngine::Error(-32601, "'Test.fail' wasn't found"); });
  engine.On("Runtime.callFunctionOn",
            [](const FakeEngine::Json&) { return FakeEngine::Error(-32000, "Could not find object with given id"); });
  auto connection = MakeConnection();
  try {
    connection->Call("Test.fail");
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Protocol);
    EXPECT_EQ(e.Code(), -32601);
    EXPECT_STREQ(e.what(), "'Test.fail' wasn't found");
  }
  try {
    connection->Call("Runtime.callFunctionOn");
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::StaleObject);
    EXPECT_STREQ(e.what(), "The object no longer exists");
  }
}

TEST_F(ConnectionTest, EventsArriveInOrderOnOneThreadThatIsNotTheReader) {
  auto connection = MakeConnection();
  std::mutex mutex;
  std::vector<int> seen;
  std::set<std::thread::id> threads;
  std::promise<void> all;
  connection->Subscribe([&](const ProtocolEvent& event) {
    std::lock_guard lock(mutex);
    if (event.method != "Test.tick") return;
    seen.push_back(event.params["n"]);
    threads.insert(std::this_thread::get_id());
    if (seen.size() == 200) all.set_value();
  });
  // A handler that makes a call of its own: the reader must stay free to deliver its answer.
  std::promise<std::string> nested;
  connection->Subscribe([&](const ProtocolEvent& event) {
    if (event.method == "Test.nest") nested.set_value(connection->Call("Test.inner").dump());
  });
  for (int i = 0; i < 200; ++i) engine.Emit("Test.tick", {{"n", i}});
  engine.Emit("Test.nest", {});
  ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(nested.get_future().get(), "{}");
  std::lock_guard lock(mutex);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(ConnectionTest, ACallWithoutAnswerEndsAtItsDeadline) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  auto slow = connection->Send("Test.hang", {}, {}, 10s);
  try {
    connection->Call("Test.hang", {}, {}, 20ms);
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Timeout);
    EXPECT_STREQ(e.what(), "The browser did not answer Test.hang in time");
  }
  // A late answer of the timed-out call is dropped; the other call still waits and completes.
  const auto late = engine.WaitForCall("Test.hang", 2);
  engine.Reply(late["id"], {});
  const auto first = engine.WaitForCall("Test.hang", 1);
  engine.Reply(first["id"], {{"ok", true}});
  EXPECT_EQ(slow.Wait()["ok"], true);
}

// A caller stops waiting once the abandon check says so (the run that made the call stopped),
// long before the call's deadline; the answer that comes later is dropped, and the connection
// goes on.
TEST_F(ConnectionTest, AWaitEndsWhenTheAbandonCheckSaysSo) {
  std::atomic<bool> stop{false};
  engine.On("Test.slow", [&](const FakeEngine::Json&) {
    stop = true;  // the run stops while the engine works
    return std::optional<FakeEngine::Answer>();
  });
  engine.On("Test.echo", [](const FakeEngine::Json& call) { return FakeEngine::Result(call["params"]); });
  auto connection = MakeConnection();
  connection->SetAbandonCheck([&] { return stop.load(); });
  try {
    connection->Call("Test.slow", {}, {}, 600s);
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Abandoned);
    EXPECT_STREQ(e.what(), kAbandonedMessage);
  }
  engine.Reply(engine.WaitForCall("Test.slow")["id"], {{"late", true}});
  stop = false;
  EXPECT_EQ(connection->Call("Test.echo", {{"n", 3}})["n"], 3);
  EXPECT_EQ(connection->PendingCount(), 0u);
}

// A call given up (its deadline passed, its waiter abandoned it) is told to the give-up handler
// once, with its method and session (the browser stops the page's script there); an answered call
// never is, also when its deadline passes after its answer, nor an abandoned one again when its
// deadline passes after it was abandoned. The test decides each order, not how fast the engine
// answers or the waiter looks: one thread ends calls at their deadlines, in their order, and it
// runs the handler told of a deadline; while it is held there, no later deadline passes.
TEST_F(ConnectionTest, ACallGivenUpIsToldOnceAndAnAnsweredOneNever) {
  std::atomic<bool> stop{false};
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  engine.On("Test.echo", [](const FakeEngine::Json& call) { return FakeEngine::Result(call["params"]); });
  auto connection = MakeConnection();
  std::mutex mutex;
  std::condition_variable told;
  std::vector<std::string> given;
  Json echoed;
  connection->SetGiveUpHandler([&](const std::string& method, const std::string& session) {
    std::unique_lock lock(mutex);
    if (session == "s1") {
      // The echo's deadline passes while the timer is held here: its answer lands first.
      lock.unlock();
      echoed = connection->Call("Test.echo", {{"n", 1}}, "s1", 1ms);
      lock.lock();
    } else if (session == "s0") {
      // The timer is held here until s2 was abandoned: s2's deadline passes after that.
      told.wait(lock, [&] { return std::find(given.begin(), given.end(), "Test.hang s2") != given.end(); });
    }
    given.push_back(method + " " + session);
    told.notify_all();
  });
  connection->SetAbandonCheck([&] { return stop.load(); });
  EXPECT_THROW(connection->Call("Test.hang", {}, "s1", 20ms), BrowserError);
  EXPECT_EQ(echoed["n"], 1);
  stop = true;
  auto holder = connection->Send("Test.hang", {}, "s0", 1ms);
  EXPECT_THROW(connection->Call("Test.hang", {}, "s2", 2ms), BrowserError);  // abandoned; its deadline held back
  stop = false;
  // s3's deadline comes after s2's: once s3 is told, s2's deadline has passed.
  EXPECT_THROW(connection->Call("Test.hang", {}, "s3", 150ms), BrowserError);
  EXPECT_THROW(holder.Wait(), BrowserError);
  std::lock_guard lock(mutex);
  EXPECT_EQ(given, (std::vector<std::string>{"Test.hang s1", "Test.hang s2", "Test.hang s0", "Test.hang s3"}));
}

// Whether a call is given up is decided in one step with its answer's landing, and the give-up
// handler is told before the waiter goes on, so what the handler sends (the browser's stop of the
// page's script) reaches the engine before the waiter's next call. The test decides each order:
//   - the deadline first: the handler makes the answer land (and waits until the connection read
//     it); the answer is dropped, the caller gets the time-out, and the engine sees the handler's
//     message before the caller's next call;
//   - the answer first: the abandon check makes it land before it answers "stop"; the call answers
//     it, and the handler is never told.
TEST_F(ConnectionTest, AGiveUpIsOneStepWithTheAnswerAndToldBeforeTheCallerGoesOn) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  engine.On("Test.echo", [](const FakeEngine::Json& call) { return FakeEngine::Result(call["params"]); });
  engine.On("Test.stop", [](const FakeEngine::Json&) { return FakeEngine::Result({}); });
  engine.On("Test.next", [](const FakeEngine::Json&) { return FakeEngine::Result({}); });
  auto connection = MakeConnection();
  std::atomic<int> told{0};
  connection->SetGiveUpHandler([&](const std::string& method, const std::string&) {
    ++told;
    if (method != "Test.hang") return;
    engine.Reply(engine.WaitForCall("Test.hang")["id"], {{"late", true}});
    // Answers come in order: once the echo's is read, the late answer was read before it.
    EXPECT_EQ(connection->Call("Test.echo", {{"n", 1}})["n"], 1);
    connection->Send("Test.stop");
  });
  try {
    connection->Call("Test.hang", {}, "s", 20ms);
    FAIL() << "the late answer reached the caller";
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Timeout);
  }
  connection->Call("Test.next", {}, "s");
  std::vector<std::string> order;
  for (const auto& call : engine.Calls()) order.push_back(call["method"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Test.hang", "Test.echo", "Test.stop", "Test.next"}));
  EXPECT_EQ(told.load(), 1);

  // The answer first.
  told = 0;
  bool inCheck = false;
  std::int64_t asked = 0;
  connection->SetAbandonCheck([&] {
    if (inCheck || asked == 0) return false;
    inCheck = true;
    engine.Reply(asked, {{"answered", true}});
    EXPECT_EQ(connection->Call("Test.echo", {{"n", 2}})["n"], 2);  // the answer was read before it
    inCheck = false;
    return true;  // the run stops: too late for this call
  });
  auto call = connection->Send("Test.hang", {}, "s", 600s);
  asked = engine.WaitForCall("Test.hang", 2)["id"];
  EXPECT_EQ(call.Wait()["answered"], true);
  EXPECT_EQ(told.load(), 0);
  EXPECT_EQ(connection->PendingCount(), 0u);
}

TEST_F(ConnectionTest, EndOfFileFailsEveryPendingAndEveryLaterCall) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  std::promise<void> closedEvent;
  connection->Subscribe([&](const ProtocolEvent& event) {
    if (event.method == kClosedEvent) closedEvent.set_value();
  });
  std::vector<PendingCall> calls;
  for (int i = 0; i < 5; ++i) calls.push_back(connection->Send("Test.hang"));
  engine.WaitForCall("Test.hang", 5);
  engine.Close();
  for (auto& call : calls) {
    try {
      call.Wait();
      FAIL();
    } catch (const BrowserError& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::Closed);
      EXPECT_STREQ(e.what(), "The browser has closed");
    }
  }
  ASSERT_EQ(closedEvent.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_THROW(connection->Call("Test.after"), BrowserError);
}

TEST_F(ConnectionTest, MalformedAndOversizedAnswersFailTheirCallAndTheConnectionGoesOn) {
  engine.On("Test.raw", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  ConnectionOptions options;
  options.maxMessageBytes = 1000;
  auto connection = MakeConnection(options);
  auto malformed = connection->Send("Test.raw");
  auto oversized = connection->Send("Test.raw");
  auto fine = connection->Send("Test.raw");
  const auto id1 = engine.WaitForCall("Test.raw", 1)["id"].get<std::int64_t>();
  const auto id2 = engine.WaitForCall("Test.raw", 2)["id"].get<std::int64_t>();
  const auto id3 = engine.WaitForCall("Test.raw", 3)["id"].get<std::int64_t>();
  engine.SendRaw("{\"id\":" + std::to_string(id1) + ",\"result\":{" + std::string(1, '\0'));
  engine.SendRaw(std::string("[1,2") + '\0');  // no call to blame: only logged
  engine.SendRaw("{\"id\":" + std::to_string(id2) + ",\"result\":\"" + std::string(5000, 'x') + "\"}" +
                 std::string(1, '\0'));
  engine.Reply(id3, {{"text", "caf\xC3\xA9"}});
  try {
    malformed.Wait();
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Malformed);
  }
  try {
    oversized.Wait();
    FAIL();
  } catch (const BrowserError& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::TooLarge);
    EXPECT_STREQ(e.what(), "The browser sent a message larger than 1000 bytes; it was dropped");
  }
  EXPECT_EQ(fine.Wait()["text"], "caf\xC3\xA9");
  std::lock_guard lock(logMutex);
  EXPECT_EQ(logged.size(), 3u);
}

TEST_F(ConnectionTest, ALoneSurrogateIsRepairedNotDropped) {
  engine.On("Test.raw", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  auto call = connection->Send("Test.raw");
  const auto id = engine.WaitForCall("Test.raw")["id"].get<std::int64_t>();
  engine.SendRaw("{\"id\":" + std::to_string(id) + ",\"result\":{\"value\":\"a\\udc01b\"}}" + std::string(1, '\0'));
  EXPECT_EQ(call.Wait()["value"],
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(ConnectionTest, InterruptingASessionEndsOnlyItsCalls) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  auto mine = connection->Send("Test.hang", {}, "S1");
  auto other = connection->Send("Test.hang", {}, "S2");
  engine.WaitForCall("Test.hang", 2);
  connection->InterruptSession("S1", BrowserError(ErrorKind::Dialog, "A dialog of the page is open: hi"));
  EXPECT_THROW(mine.Wait(), BrowserError);
  EXPECT_EQ(connection->PendingCount(), 1u);
  engine.Reply(engine.WaitForCall("Test.hang", 2)["id"], {{"ok", 1}});
  EXPECT_EQ(other.Wait()["ok"], 1);
}

TEST_F(ConnectionTest, ACallerInASingleThreadedApartmentServesIncomingCallsWhileItWaits) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  StaThread sta;
  std::promise<void> waiting;
  std::future<HRESULT> outer = std::async(std::launch::async, [&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const HRESULT hr = sta.Run([&] {
      auto call = connection->Send("Test.hang");
      waiting.set_value();
      return call.Wait()["ok"] == 1 ? S_OK : E_FAIL;
    });
    CoUninitialize();
    return hr;
  });
  waiting.get_future().wait();
  engine.WaitForCall("Test.hang");
  // The STA is blocked in its call; a call into it is served all the same.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(sta.Run([] { return S_FALSE; }), S_FALSE);
  CoUninitialize();
  engine.Reply(engine.WaitForCall("Test.hang")["id"], {{"ok", 1}});
  EXPECT_EQ(outer.get(), S_OK);
}

// Random sessions of callers on several threads against one connection, seeded: whoever reads
// the pipe (a waiting caller or the reader thread), every call ends exactly as the engine ended
// it (its own answer, its error, its deadline, an interrupt of its session from another thread, an
// answer read by another caller), every event arrives once and in order, every malformed message
// is logged once, and nothing is left pending.
TEST_F(ConnectionTest, RandomCallersOnManyThreadsEachGetWhatTheEngineGaveThem) {
  std::atomic<int> events{0};
  std::atomic<int> malformed{0};
  std::vector<std::int64_t> later;  // the engine thread's: held calls, answered by the next echo
  Connection* connection = nullptr;
  engine.On("Test.echo", [&](const FakeEngine::Json& call) {
    for (const std::int64_t id : later) engine.Reply(id, {{"later", id}});
    later.clear();
    for (int i = 0; i < call["params"]["events"].get<int>(); ++i) engine.Emit("Test.tick", {{"n", events++}});
    if (call["params"]["malformed"].get<bool>()) {
      ++malformed;
      engine.SendRaw(std::string("[1,") + '\0');
    }
    return FakeEngine::Result({{"v", call["params"]["v"]}});
  });
  engine.On("Test.later", [&](const FakeEngine::Json& call) {
    later.push_back(call["id"].get<std::int64_t>());
    return std::optional<FakeEngine::Answer>();
  });
  engine.On("Test.fail", [](const FakeEngine::Json&) { return FakeEngine::Error(-32000, "refused"); });
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  engine.On("Test.interruptMe", [&](const FakeEngine::Json& call) {
    connection->InterruptSession(call["sessionId"], BrowserError(ErrorKind::Dialog, "A dialog of the page is open"));
    return std::optional<FakeEngine::Answer>();
  });
  auto owned = MakeConnection();
  connection = owned.get();
  std::mutex seenMutex;
  std::condition_variable seenChanged;
  std::vector<int> seen;
  connection->Subscribe([&](const ProtocolEvent& event) {
    if (event.method != "Test.tick") return;
    std::lock_guard lock(seenMutex);
    seen.push_back(event.params["n"]);
    seenChanged.notify_all();
  });
  const auto kindOf = [](PendingCall& call) {
    try {
      call.Wait();
      return std::optional<ErrorKind>();
    } catch (const BrowserError& e) {
      return std::optional<ErrorKind>(e.Kind());
    }
  };
  constexpr int kThreads = 4;
  constexpr int kSteps = 150;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1234 + t);
      const std::string session = "S" + std::to_string(t);
      auto fail = [&](int step, const std::string& what) {
        if (failures[t].empty()) failures[t] = "step " + std::to_string(step) + ": " + what;
      };
      auto echo = [&](int v) {
        return connection->Send(
            "Test.echo", {{"v", v}, {"events", static_cast<int>(random() % 4)}, {"malformed", random() % 5 == 0}});
      };
      for (int step = 0; step < kSteps; ++step) {
        const int v = t * 100000 + step;
        switch (random() % 6) {
          case 0:
          case 1: {
            auto call = echo(v);
            if (call.Wait()["v"] != v) fail(step, "an echo's answer");
            break;
          }
          case 2: {  // three in flight, waited for in reverse
            std::vector<PendingCall> calls;
            for (int i = 0; i < 3; ++i) calls.push_back(echo(v * 10 + i));
            for (int i = 2; i >= 0; --i) {
              if (calls[i].Wait()["v"] != v * 10 + i) fail(step, "a pipelined echo's answer");
            }
            break;
          }
          case 3: {  // answered while another call is read
            auto held = connection->Send("Test.later");
            auto call = echo(v);
            if (call.Wait()["v"] != v) fail(step, "the echo after a held call");
            if (held.Wait()["later"] != held.Id()) fail(step, "a held call's answer");
            break;
          }
          case 4: {
            const bool hang = random() % 2 == 0;
            auto call = hang ? connection->Send("Test.hang", {}, session, std::chrono::milliseconds(2 + random() % 8))
                             : connection->Send("Test.fail");
            if (kindOf(call) != (hang ? ErrorKind::Timeout : ErrorKind::Protocol)) fail(step, "a failing call's end");
            break;
          }
          case 5: {
            auto call = connection->Send("Test.interruptMe", {}, session);
            if (kindOf(call) != ErrorKind::Dialog) fail(step, "an interrupted call's end");
            break;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(connection->PendingCount(), 0u);
  std::unique_lock lock(seenMutex);
  ASSERT_TRUE(seenChanged.wait_for(lock, 20s, [&] { return static_cast<int>(seen.size()) == events.load(); }));
  for (int i = 0; i < static_cast<int>(seen.size()); ++i) ASSERT_EQ(seen[i], i);
  lock.unlock();
  std::lock_guard logLock(logMutex);
  EXPECT_EQ(static_cast<int>(logged.size()), malformed.load());
}

// Callers waiting (each reading the pipe in turn, or handed their answer) while the connection
// closes: each call fails as closed and the close returns.
TEST_F(ConnectionTest, ClosingEndsTheWaitsOfCallersOnOtherThreads) {
  engine.On("Test.hang", [](const FakeEngine::Json&) { return std::optional<FakeEngine::Answer>(); });
  auto connection = MakeConnection();
  constexpr int kCallers = 4;
  std::vector<std::future<std::optional<ErrorKind>>> ends;
  for (int i = 0; i < kCallers; ++i) {
    ends.push_back(std::async(std::launch::async, [&] {
      try {
        connection->Call("Test.hang", {}, {}, 20s);
        return std::optional<ErrorKind>();
      } catch (const BrowserError& e) {
        return std::optional<ErrorKind>(e.Kind());
      }
    }));
  }
  engine.WaitForCall("Test.hang", kCallers);
  connection->Close();
  for (auto& end : ends) {
    ASSERT_EQ(end.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(end.get(), ErrorKind::Closed);
  }
  EXPECT_TRUE(connection->IsClosed());
}

// A caller may wait, and read its answer, after its thread's thread-local objects were destroyed:
// the main thread does so when a static test host closes its engine at the program's exit. Here a
// thread-local object made before the thread's first call calls in its destructor, which runs
// after those its first call made.
struct LateCaller {
  Connection* connection = nullptr;
  std::promise<std::string>* answer = nullptr;
  ~LateCaller() {
    if (connection) answer->set_value(connection->Call("Test.echo", {{"late", "yes"}}).dump());
  }
};
thread_local LateCaller tLateCaller;

TEST_F(ConnectionTest, ACallerReadsItsAnswerAfterItsThreadLocalObjectsAreGone) {
  engine.On("Test.echo", [](const FakeEngine::Json& call) { return FakeEngine::Result(call["params"]); });
  auto connection = MakeConnection();
  std::promise<std::string> late;
  std::thread caller([&] {
    tLateCaller.connection = connection.get();
    tLateCaller.answer = &late;
    EXPECT_EQ(connection->Call("Test.echo", {{"early", 1}})["early"], 1);
  });
  caller.join();
  auto answer = late.get_future();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answer.get(), R"({"late":"yes"})");
}

}  // namespace
}  // namespace pw::browser
