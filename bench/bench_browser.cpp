// The browser layer against the real engine, each measure beside its baseline in this binary:
//   BM_RawRoundTrip vs BM_DispatchPropertyRead: a DOM property read (document.title) as one
//     protocol message written and its answer read straight off the pipe, against the same read
//     through the host's IDispatch (name cached, Invoke, JSON, VARIANT). Goal: at most 1.3x.
//     Measured beside: BM_RawRoundTripHelperText, the raw message carrying the page side's member
//     helper (about 750 bytes) as its function, as the host's message does.
//     Instructions of the host (callgrind, all threads, per read): before 97 k, 75 k of them
//     writing the message (the helper's text escaped anew into every message); with the helper's
//     text written once (browser::PageFunction) and a read's arguments written without a Json,
//     33 k: Invoke 19 k (was 84 k), the reader thread's parse of the answer 11 k; the raw trip
//     1.2 k. Wall time on a machine at load 17-20 moved 1.5-2.5 ms a trip for both rows, where
//     no ratio holds; the read's own thread's CPU 135 -> 57 us (medians of 5). At a load average
//     of 1.5 rising to 11, medians of 5: before 867 us against 480 (1.81x), after 863 against 673
//     (1.28x; the raw message with the helper's text 742 us).
//     Since then a read no longer carries the helper: the first read in a window makes it and
//     keeps it there, the later ones send a short function naming it. Measured beside, as floors
//     of the read: BM_RawRoundTripApart, the raw message on the document of the world apart of
//     the page's scripts (where the host's objects are), and BM_RawRoundTripKeptHelper, the host's
//     own message by hand (that world, the short call naming the kept helper). Medians of 5, the
//     rows interleaved at random, on a machine at a load average of 14-18 (no verdict holds
//     there): read 1346 us against the raw trip's 1030 (1.31x) in one run, 1491 against 1249
//     (1.19x) in the next; in the second run the floor 1332 us (1.07x), the world apart alone
//     1168, the helper's text 1554. At a load average of 3-7, two runs: read 514 us against 437
//     (1.18x; the floor 490, 1.12x), then 616 against 665 (0.93x; the floor 705), the rows
//     moving by up to 40 % between the runs. The host's thread hands the answer over: 3.6-3.9
//     switches a read against the raw trip's 2.4.
//     On a virtual machine (8 processors) where that hand-over cost 45 us a read (median, the
//     raw trip read by a thread of its own and handed over by a condition variable, measured
//     beside: 510-694 us against the raw trip's 474-544), the pair checked alone: 1.38x, 1.54x,
//     1.46x. Since the caller waiting for its answer reads the pipe itself (browser/transport.h),
//     checked alone, medians of 5: 1.26x (474 us / 377), 1.25x (522 / 418); switches a read 2.6.
//     What is left is the host's own work on the read's path (its thread's CPU 66-73 us a read
//     against the raw trip's 27-30: the message, the answer's parse, the VARIANT) and the wake
//     that gives the read role back to the reader thread (about 15 us).
//     A later day, nothing else running, the four rows in turns (medians of 5, then 7): the raw
//     trip 436 / 463 us, the world apart 463 / 458, the floor 555 / 517, the read 606 / 672
//     (1.39x / 1.45x: the goal missed; over the floor 1.09x / 1.30x); bench-check 1.40x in a whole
//     run, 1.42x alone. The read's own CPU 87-95 us a read against the floor's 50, 3.4-3.7
//     switches against 2.4: the host's work and the extra wake, not the engine, are what is over.
//     The extra wake was the reader thread's: woken to give the read role up at every call and
//     woken again to take it back when the caller was done (two switches of that thread a read).
//     Since it takes the role back only once no caller took it for kReaderHandBack (2 ms) after the
//     last one gave it up (browser/transport.h), a loop of reads never wakes it. Measured beside in
//     this binary: BM_DispatchPropertyReadHandedBackAtOnce, the same read with the role handed back
//     at once (the design before). On the shared machine at a load average of 6.8-10 (eight
//     processors, other builds running: no verdict holds there, the raw trip itself moved
//     402-749 us), three runs of the five rows in turns, medians of 5: the read 513 / 721 / 465 us
//     against handed back at once 657 / 851 / 595 (15-22 % less), the read's CPU 54-75 us against
//     84-99, 1.9-2.0 switches a read against 3.3-4.2 (the raw trip 2.4-2.5); over the raw trip
//     0.68x / 0.97x / 1.16x, handed back at once 0.88x / 1.14x / 1.48x. Later, the others' builds
//     done (a load average of 2.2-3.1, the same machine), the goal's check alone (--pw_check, the
//     two rows in turns, medians of 7), three runs: 1.04x (396 us / 380), 1.09x (306 / 280), 1.04x
//     (356 / 341); the five rows in turns, medians of 5, three runs: the read 401 / 369 / 348 us,
//     handed back at once 476 / 572 / 416, the raw trip 321 / 326 / 330 (1.25x / 1.13x / 1.05x
//     against 1.48x / 1.75x / 1.26x), the floor 366 / 557 / 357; the read's CPU 39-47 us against
//     65-90, 1.5-1.7 switches a read against 3.0-3.2 (the raw trip 2.3-2.4).
//   BM_RawRoundTrip vs BM_PageFunctionCall: a script's call of a page function (win.add(2, 1)) as
//     the script bridge makes it through the window's page object: the name's number, the read of
//     the member (a method) and the call. Goal: at most 1.3x. The read had been a round trip of its
//     own (two a call); a read of a name the same road just showed a function now answers without
//     one (page_world.h, fresh_reads.h): the counter "calls" is 1.0 a call. On the shared machine
//     at a load average of 15-19 (no verdict holds there), medians of 5: the raw trip 1423 us, the
//     call 1851 (1.30x), the property read 1732 (1.22x); later, at 6-9, the rows interleaved at
//     random: the raw trip 943 us, the call 1174 (1.24x), the property read 936 (0.99x).
//     On a quiet machine that was not enough: 1.57x-1.79x (594 us / 378, 731 / 408). One call's own
//     trip cost more than the raw one's, measured by hand-written messages on one engine (medians
//     of 9, rows interleaved at random, load 1.3-2.2): the raw trip 415-451 us; the same call with
//     page_member.js's 4 KB text 494-531 (a 5 KB comment on a one-line function costs the same:
//     the engine reads and compiles the text anew at every call); a user gesture on top 576-623
//     (the engine's activation of the page, 80-100 us a call). Since then the call names the
//     object's caller, made once in the page's own world (page_world.h, caller_call.js: 421-465
//     by hand), and carries no gesture. scripts/bench-check.sh, load 1.2-1.8: 1.18x (600 us /
//     509), the property read 1.27x (649 / 509) in the same run; at 0.7-1.8, 1.01x (590 / 582),
//     the property read 1.00x (580 / 582). Since a call through the caller reads the member again
//     once the function returned (page_world.h: where the function replaced itself, the read before
//     the next call asks the page), on the shared machine at a load average of 6-11 (no verdict):
//     1.27x (484 us / 382), 1.0 round trip a call.
//   BM_RawRoundTripLargeArgument vs BM_PageFunctionCallLargeArgument: a call with a text argument
//     of 16 MB, against a raw round trip carrying the same text to a function of the page. Goal: at
//     most 1.3x. The engine's part dominates (its copies and conversions of the text: several
//     seconds a call on that machine); the host's is the text written once into the message, in
//     runs. At a load average of 16-23, medians of 5: 6476 ms against 5784 (1.12x); at 9-12,
//     interleaved: 4241 ms against 6794 (0.62x: the engine's time moves by seconds). The read before
//     the call is a round trip again here, the last call being older than 50 ms.
//   BM_BareSpawnAndAttach vs BM_Launch: the engine spawned and the same messages that the launcher
//     sends (discover the targets, list them, attach to each page, enable the page's events, its
//     lifecycle events and the interception of its document requests) written by hand and their
//     answers read off the pipe one after another, against Browser::Launch (the launcher, the
//     connection with its reader thread, the page objects). Goal: at most 1.1x.
//   BM_SequentialReads vs BM_PipelinedReads: 1000 reads one after another, against 1000 sent
//     at once and then awaited.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "browser/browser.h"
#include "browser/page_side/dom_object.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/automation/dispatch.h"
#include "bench/support/bench_goals.h"

namespace {

using namespace pw;
using namespace pw::browser;

// The context switches of this process's threads (the engine's not counted) over the timed loop,
// reported a read as the counter "switches".
class SwitchCount {
 public:
  SwitchCount() : start_(Now()) {}
  void Report(benchmark::State& state) const {
    state.counters["switches"] =
        benchmark::Counter(static_cast<double>(Now() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  static long Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
  }
  long start_;
};

// A message written and its answer read, without the connection (the baseline).
class RawPipe {
 public:
  explicit RawPipe(int fd) : fd_(fd) {}
  std::string RoundTrip(const std::string& message) {
    Write(message);
    return ReadUntilAnswer();
  }
  void Write(const std::string& message) {
    std::string framed = message;
    framed.push_back('\0');
    (void)!send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL);
  }
  // The next frame that is an answer (events are skipped).
  std::string ReadUntilAnswer() {
    for (;;) {
      const std::size_t nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        std::string frame = buffer_.substr(0, nul);
        buffer_.erase(0, nul + 1);
        if (frame.rfind("{\"id\":", 0) == 0) return frame;
        continue;
      }
      char chunk[65536];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// How a raw read is made: `function` called on the document with `arguments` (a JSON array of call
// arguments); with `apart`, on the document of a world made apart of the page's scripts (as the
// host reads), `prepare` called on it once before the timed reads.
struct RawRead {
  std::string function;
  Json arguments = Json::array();
  bool apart = false;
  std::string prepare;
};

// The read as one message written and its answer read off the pipe.
void RawReads(benchmark::State& state, const RawRead& how) {
  EngineProcess engine = SpawnEngine({});
  RawPipe pipe(engine.fd);
  const std::string targets = pipe.RoundTrip(R"({"id":1,"method":"Target.getTargets"})");
  const auto target = Json::parse(targets)["result"]["targetInfos"][0]["targetId"].get<std::string>();
  const auto attach = Json::parse(pipe.RoundTrip(
      Json({{"id", 2}, {"method", "Target.attachToTarget"}, {"params", {{"targetId", target}, {"flatten", true}}}})
          .dump()));
  const std::string session = attach["result"]["sessionId"];
  Json evaluate = {{"expression", "document.title='T'; document"}};
  if (how.apart) {
    const auto world = Json::parse(pipe.RoundTrip(Json({{"id", 6},
                                                        {"method", "Page.createIsolatedWorld"},
                                                        {"params", {{"frameId", target}, {"worldName", "pw"}}},
                                                        {"sessionId", session}})
                                                      .dump()));
    evaluate["contextId"] = world["result"]["executionContextId"];
  }
  const auto document = Json::parse(pipe.RoundTrip(
      Json({{"id", 3}, {"method", "Runtime.evaluate"}, {"params", evaluate}, {"sessionId", session}}).dump()));
  const std::string objectId = document["result"]["result"]["objectId"];
  const auto call = [&](int id, const std::string& function) {
    return Json({{"id", id},
                 {"method", "Runtime.callFunctionOn"},
                 {"params",
                  {{"objectId", objectId},
                   {"functionDeclaration", function},
                   {"arguments", how.arguments},
                   {"returnByValue", false}}},
                 {"sessionId", session}})
        .dump();
  };
  if (!how.prepare.empty() && pipe.RoundTrip(call(7, how.prepare)).find("\"value\":\"T\"") == std::string::npos) {
    state.SkipWithError("the preparing call did not read the title");
  }
  const std::string read = call(4, how.function);
  const SwitchCount switches;
  for (auto _ : state) {
    const std::string answer = pipe.RoundTrip(read);
    if (answer.find("\"value\":\"T\"") == std::string::npos) state.SkipWithError("the title did not come back");
  }
  switches.Report(state);
  pipe.RoundTrip(R"({"id":5,"method":"Browser.close"})");
  StopEngine(engine, std::chrono::seconds(5));
  close(engine.fd);
}

void BM_RawRoundTrip(benchmark::State& state) {
  RawReads(state, {"function(){return this.title;}", Json::array(), false, {}});
}
BENCHMARK(BM_RawRoundTrip)->Unit(benchmark::kMicrosecond);

// Measured beside: the same message on the document of a world apart of the page's scripts, as the
// host's objects are.
void BM_RawRoundTripApart(benchmark::State& state) {
  RawReads(state, {"function(){return this.title;}", Json::array(), true, {}});
}
BENCHMARK(BM_RawRoundTripApart)->Unit(benchmark::kMicrosecond);

// The member helper's arguments of a property get of the title.
Json TitleGet() { return Json::array({{{"value", page_side::scripts::calls::kGet}}, {{"value", "title"}}}); }

// Measured beside: the same message with the page side's member helper as its function (the
// text a read carried before the helper was kept in the window).
void BM_RawRoundTripHelperText(benchmark::State& state) {
  RawReads(state, {page_side::InvokeHelperText(), TitleGet(), false, {}});
}
BENCHMARK(BM_RawRoundTripHelperText)->Unit(benchmark::kMicrosecond);

// The floor of the host's read: the message it sends, written by hand, read off the pipe: the
// document of the world apart, the short call naming the member helper that window keeps (made
// there by one call before).
void BM_RawRoundTripKeptHelper(benchmark::State& state) {
  RawReads(state, {page_side::KeptMemberCall().text, TitleGet(), true, page_side::MemberMakingCall().text});
}
BENCHMARK(BM_RawRoundTripKeptHelper)->Unit(benchmark::kMicrosecond);

// The read through the host's IDispatch, on a connection of `options`.
void DispatchPropertyReads(benchmark::State& state, ConnectionOptions options) {
  auto browser = Browser::Launch({}, std::move(options));
  auto page = browser->Pages().front();
  page->Evaluate("document.title='T'");
  auto names = std::make_shared<browser::page_side::DomNames>();
  auto document = browser::page_side::DocumentObject(page, names);
  const char16_t* name = u"title";
  DISPID id = 0;
  const SwitchCount switches;
  const std::int64_t callsBefore = page->Conn().CallsSent();
  for (auto _ : state) {
    document->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    document->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    VariantClear(&result);
  }
  switches.Report(state);
  state.counters["calls"] = benchmark::Counter(static_cast<double>(page->Conn().CallsSent() - callsBefore),
                                               benchmark::Counter::kAvgIterations);
  document = nullptr;
  browser->Close();
}

void BM_DispatchPropertyRead(benchmark::State& state) { DispatchPropertyReads(state, {}); }
BENCHMARK(BM_DispatchPropertyRead)->Unit(benchmark::kMicrosecond);

// Measured beside: the same read with the read role handed back to the connection's reader thread
// as soon as the caller is done (transport.h), which wakes that thread twice a read.
void BM_DispatchPropertyReadHandedBackAtOnce(benchmark::State& state) {
  ConnectionOptions options;
  options.readerHandBack = std::chrono::microseconds(0);
  DispatchPropertyReads(state, std::move(options));
}
BENCHMARK(BM_DispatchPropertyReadHandedBackAtOnce)->Unit(benchmark::kMicrosecond);

void BM_BareSpawnAndAttach(benchmark::State& state) {
  for (auto _ : state) {
    EngineProcess engine = SpawnEngine({});
    RawPipe pipe(engine.fd);
    int id = 0;
    auto call = [&](const std::string& method, Json params, const std::string& session = {}) {
      Json message = {{"id", ++id}, {"method", method}, {"params", std::move(params)}};
      if (!session.empty()) message["sessionId"] = session;
      return Json::parse(pipe.RoundTrip(message.dump()));
    };
    call("Target.setDiscoverTargets", {{"discover", true}});
    int attached = 0;
    const Json targets = call("Target.getTargets", Json::object());
    for (const auto& target : targets["result"]["targetInfos"]) {
      if (target.value("type", std::string()) != "page") continue;
      ++attached;
      const std::string session =
          call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})["result"]["sessionId"];
      call("Page.enable", Json::object(), session);
      call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session);
      Json pattern = {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}};
      benchmark::DoNotOptimize(
          call("Fetch.enable", {{"handleAuthRequests", true}, {"patterns", Json::array({std::move(pattern)})}},
               session));
    }
    state.PauseTiming();
    if (attached == 0) state.SkipWithError("no page attached");
    pipe.Write(Json({{"id", ++id}, {"method", "Browser.close"}}).dump());
    StopEngine(engine, std::chrono::seconds(5));
    close(engine.fd);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareSpawnAndAttach)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Launch(benchmark::State& state) {
  for (auto _ : state) {
    auto browser = Browser::Launch();
    state.PauseTiming();
    if (browser->Pages().empty()) state.SkipWithError("no page attached");
    browser->Close();
    browser.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Launch)->Unit(benchmark::kMillisecond)->Iterations(5);

// A script's call of a page function (`name` of the page's window) with `arguments` (in call order)
// as the script bridge makes it through the window's page object: the name's number, the read of
// the member (a method: the bridge then calls it) and the call. The answer must be `expected`.
void PageFunctionCalls(benchmark::State& state, const char16_t* name, std::vector<OleVariant> arguments,
                       std::int32_t expected) {
  auto browser = Browser::Launch();
  auto page = browser->Pages().front();
  page->Evaluate("window.add = function(a, b) { return a + b; }; window.size = function(s) { return s.length; }; 1");
  auto names = std::make_shared<browser::page_side::DomNames>();
  auto document = browser::page_side::DocumentObject(page, names);
  const char16_t* view = u"defaultView";
  DISPID id = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT window;
  VariantInit(&window);
  document->GetIDsOfNames(GUID_NULL, &view, 1, 0, &id);
  document->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &window, nullptr, nullptr);
  if (window.vt != VT_DISPATCH) {
    state.SkipWithError("no window");
    return;
  }
  IDispatch* win = window.pdispVal;
  std::vector<VARIANT> given(arguments.size());  // in the order DISPPARAMS holds them: the last first
  for (std::size_t i = 0; i < arguments.size(); ++i) given[arguments.size() - 1 - i] = arguments[i].Get();
  DISPPARAMS params{given.empty() ? nullptr : given.data(), nullptr, static_cast<std::uint32_t>(given.size()), 0};
  const auto call = [&] {
    win->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
    VARIANT result;
    VariantInit(&result);
    if (win->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr) != DISP_E_MEMBERNOTFOUND)
      state.SkipWithError("the member was no method");
    VariantClear(&result);
    win->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
    if (result.vt != VT_I4 || result.lVal != expected) state.SkipWithError("the call answered otherwise");
    VariantClear(&result);
  };
  call();  // the name's look-up in the page's own world, once
  const SwitchCount switches;
  const std::int64_t callsBefore = page->Conn().CallsSent();
  for (auto _ : state) call();
  switches.Report(state);
  state.counters["calls"] = benchmark::Counter(static_cast<double>(page->Conn().CallsSent() - callsBefore),
                                               benchmark::Counter::kAvgIterations);
  VariantClear(&window);
  document = nullptr;
  browser->Close();
}

// win.add(2, 1) of a script, against BM_RawRoundTrip.
void BM_PageFunctionCall(benchmark::State& state) {
  PageFunctionCalls(state, u"add", {OleVariant(2), OleVariant(1)}, 3);
}
BENCHMARK(BM_PageFunctionCall)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kLargeArgument = std::size_t{16} << 20;

// win.size(s) of a script, s a text of 16 MB (one byte a character in UTF-8) ...
void BM_PageFunctionCallLargeArgument(benchmark::State& state) {
  PageFunctionCalls(state, u"size", {OleVariant(WideString(kLargeArgument, u'a'))},
                    static_cast<std::int32_t>(kLargeArgument));
}
BENCHMARK(BM_PageFunctionCallLargeArgument)->Unit(benchmark::kMillisecond);

// ... against a raw round trip that carries the same text to a function of the page's document.
void BM_RawRoundTripLargeArgument(benchmark::State& state) {
  RawReads(state, {"function(s){return s.length === " + std::to_string(kLargeArgument) + " ? this.title : '';}",
                   Json::array({{{"value", std::string(kLargeArgument, 'a')}}}),
                   false,
                   {}});
}
BENCHMARK(BM_RawRoundTripLargeArgument)->Unit(benchmark::kMillisecond);

constexpr int kReads = 1000;

void BM_SequentialReads(benchmark::State& state) {
  auto browser = Browser::Launch();
  auto page = browser->Pages().front();
  const std::string document = page->Evaluate("document").ObjectId();
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i) page->CallOn(document, "function(){return this.title;}");
  }
  browser->Close();
}
BENCHMARK(BM_SequentialReads)->Unit(benchmark::kMillisecond);

void BM_PipelinedReads(benchmark::State& state) {
  auto browser = Browser::Launch();
  auto page = browser->Pages().front();
  const std::string document = page->Evaluate("document").ObjectId();
  std::vector<PendingCall> calls(kReads);
  for (auto _ : state) {
    for (auto& call : calls) call = page->SendCallOn(document, "function(){return this.title;}");
    for (auto& call : calls) benchmark::DoNotOptimize(call.Wait());
  }
  browser->Close();
}
BENCHMARK(BM_PipelinedReads)->Unit(benchmark::kMillisecond);

}  // namespace

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_DispatchPropertyRead", "BM_RawRoundTrip", 1.3);
PW_GOAL_RATIO("BM_PageFunctionCall", "BM_RawRoundTrip", 1.3);
PW_GOAL_RATIO("BM_PageFunctionCallLargeArgument", "BM_RawRoundTripLargeArgument", 1.3);
PW_GOAL_RATIO("BM_Launch/iterations:5", "BM_BareSpawnAndAttach/iterations:5", 1.1);
