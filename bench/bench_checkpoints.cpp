// The accessibility checks on a page of the real engine, through the test host's element nodes.
//
// The page: N elements (10 000 by default), a tenth images (alt and sizes on every other one), a
// tenth links to one local file, a fifth inputs, a tenth anchors without href, the rest divisions.
//   BM_FloorTagNameWalk (baseline): one walk of the page node's subtree reading tagName once per
//     node through the checks' one read of the page's elements (ReadElements, ReadElementOf) and
//     DispGetProperty, on an unchanged page (the checks walk the page once too, through the same
//     read: the later checks go over the first walk's list).
//   BM_CheckTenTasks: the ten checks, as a Check runs them, on the same unchanged page (the page's
//     Update once before). Goal: at most 3x the floor; round trips per Check at most 3.
//   BM_ElementTreeRead: the page node's Update on a fresh document (the one-evaluation read of the
//     element tree), and BM_CheckFreshDocument: Update and the ten checks on a fresh document.
//     Goal: at most 1.5x the tree read.
//   BM_InPageVerdicts: one evaluation in the page computing the ten verdicts, reported beside
//     them: the cost of reaching the elements from the host, not of the rules.
//   BM_CurlLoop (baseline): 200 GETs of distinct loopback addresses with a plain libcurl loop;
//     BM_CheckLinks: the link check over a page of 200 links to the same addresses (the links'
//     elements the tests' stand-in, tests/support/element_standin.h). Goal: at most 1.3x.
// Every row reports its engine round trips ("round_trips") per iteration where it calls the engine.
// Where the time goes: a walk of the checks begins with one read of what they judge of all the
// page's elements (one evaluation; none while the page node's tree read holds, less than 50 ms of
// the host clock old with no other engine call since), whose element objects answer the checks'
// reads for the whole run (host/browsers/element_nodes.h); the title is one more call unless the
// tree read holds; what is left is the walk over the host's nodes and the late-bound reads in
// memory.
// Now (one read of all elements at a Check's start). Kept values answer a read only while less
// than 50 ms old with no other engine call since; the checks had read each element through its
// element object, so once the tree read was older every read went to the page and ended the other
// kept reads (3 619 round trips a Check of 1 000 elements, 36 019 of 10 000), and the floor's walk
// too (2 006 and 20 006 a walk). The earlier code's binary, then this one, medians of 5 (8 cores
// shared with builds and engine tests, load average 4-8 for the earlier, 13.8-22.6 for this one):
//   1 000 elements: ten checks 46.2 ms wall (6.18 ms CPU) against a walk of 43.6 ms (4.65 ms CPU):
//     1.06x wall, 1.33x CPU (goal 3x: met), 2.01 round trips a Check (the read and the title; goal
//     3: met), the walk 1 (the read). The earlier code: 5 286 ms (206 ms CPU) against 3 173 ms
//     (166 ms CPU), 3 619 round trips.
//   10 000 elements: 305 ms (67.3 ms CPU) against 286 ms (52.1 ms CPU): 1.07x wall, 1.29x CPU, 2.08
//     round trips. The earlier code: 41 068 ms (2 142 ms CPU) against 38 760 ms (2 056 ms CPU),
//     36 019 round trips.
//   Fresh document: 1 000 elements 286 ms wall (33.2 ms CPU) against a tree read of 142 ms (20.8 ms
//     CPU): 1.60x CPU (goal 1.5x: missed at this load; the tree read took longer than 50 ms, so the
//     checks read the elements again, one evaluation); 10 000: 1 723 ms (392 ms CPU) against
//     1 131 ms (310 ms CPU): 1.26x CPU (met). 5 round trips (the tree read's 2, the new document's
//     object, the checks' read, the title). A second round, the rows interleaved (load 14.7-17.0):
//     1 000 35.2 ms CPU against 25.9 ms: 1.36x (met); 10 000 451 ms against 278 ms: 1.62x
//     (missed): near the line at both sizes on a loaded machine, the checks' read costing the host
//     about a third of the tree read's CPU. The earlier code: 1 000 5 341 ms (191 ms CPU) against
//     189 ms (23.4 ms CPU): 8.2x CPU, 3 612 round trips.
//   Since then the new document's object no longer ends what the tree read keeps (taking a
//     document's handle changes nothing and shows a script nothing), so a Check right after a tree
//     read that is still young costs 1 round trip, not 3; and the checks' own read parses its
//     answer with the SIMD reader. The earlier code's binary and this one in turns, four rounds
//     (medians of 5, rows interleaved, load 1-1.5): 1 000 elements 1.15-1.21x CPU against
//     1.15-1.40x. At 10 000 the tree read takes longer than 50 ms, so the checks read the elements
//     again as before; the rows moved by 20-40 % between rounds there (1.40-1.67x against
//     1.20-1.58x), more than any change showed.
//   Under clang -O2 (build/; the goals had been met in a gcc -O2 tree). The server road
//     (BM_ServerRoad against BM_CurlGetIntoMemory, comparison_rows.cpp) stood at 1.38-1.51x in
//     every run, 20 repetitions in turns included (1.47x, spread 4-5 %), a real cost, not noise:
//     a gcc -O2 build of the same sources ran 1.15-1.18x in turns with it. Its instructions were
//     near the same (callgrind: 21.7 million against 17.7 in the UTF-8 decoding of the 10 MB page,
//     the same cache misses); clang had made the sixteen-byte loop's step (16, or up to the first
//     break) one expression chosen from the block's mask, so each block's load waited for the
//     previous block's compare, mask and bit scan. The step is now a constant sixteen where the
//     block has no break. Medians of 5, the earlier binary and this one in turns, three rounds
//     (load 2.9-3.3): 1.45x, 1.38x, 1.49x (15.3-18.0 ms against 10.6-12.0) -> 1.19x, 1.16x,
//     1.10x (12.2-14.3 ms against 10.8-12.0); three later rounds (load 4.1-6.2): 1.43x, 1.44x,
//     2.01x -> 1.11x, 0.96x, 1.05x (goal 1.3x: met).
//   Fresh document at 1 000 elements under clang -O2: 5 round trips in every run here (the tree
//     read, sent 25-40 ms before the engine answers and about 22 ms of host CPU to take in, is
//     older than 50 ms when the checks begin, so they read the elements again). The ratio moves
//     with the tree read's own CPU (18-24 ms): 1.22-1.64x for one binary across rounds (medians of
//     5, load 2-12), and the gcc build's 1.23-1.37x came with a costlier tree read (21.5-27.4 ms
//     against clang's 20.5-24.1), its checks alike in instructions (80.7 against 76.5 million for
//     three) and cache misses. A read of the checks' answer through the SIMD reader (no Json of the
//     whole answer built) cut 25.5 -> 18.4 million instructions a Check but no CPU beyond the
//     noise (in turns, medians of 12: 1.31x and 1.35x before, 1.33x and 1.56x after), so it was
//     not kept. Met in most rounds, near the line in others.
// Earlier (before the 50 ms rule of kept values, when the element objects answered from the last
// tree read while the document was unchanged):
// (no round trip a Check: the title from the tree read; a tab index read as a number judged
// as one, a text variant's text without a converted copy, each link address classified once a
// run, a node's name rendered without a copy of its name element). The earlier code's binary
// (main before these changes) and this one in turns, medians of 5, the pair interleaved, three
// rounds (8 cores shared, load average 3.4-8.3):
//   1 000 elements: ten checks 1.64, 1.58, 1.42 ms wall (1.61, 1.54, 1.38 ms CPU) against walks
//     of 0.61, 0.88, 0.59 ms (0.60, 0.86, 0.58 ms CPU): 2.7x, 1.8x, 2.4x wall and CPU (goal 3x:
//     met), 0.010 round trips a Check (a confirmation when 250 ms passed). The earlier code: 3.51,
//     3.41, 3.18 ms wall (2.09, 2.19, 2.02 ms CPU) against 0.61, 0.64, 0.58 ms: 5.8x, 5.3x, 5.4x
//     wall, 3.5x, 3.4x, 3.5x CPU, 1.01 round trips. Eight rounds of the steps before the last (the
//     title kept, then the reads in memory cut; load 3.5-11): 2.3-2.8x wall and CPU, one round at
//     load 10 3.5x wall (2.9x CPU).
//   10 000 elements: 25.7, 27.0, 27.5 ms against 9.0, 15.7, 13.4 ms: 2.9x, 1.7x, 2.1x wall (2.8x,
//     1.7x, 2.0x CPU), 0.15-0.17 round trips (the earlier code 2.2x, 2.1x, 2.4x wall, 2.0x, 1.9x,
//     2.2x CPU, 1.07-1.15 round trips; the walk's own time varies most at this size).
//   Instructions (callgrind) at 1 000 elements: ten checks 14.2 -> 12.0 million a Check, the walk
//     4.79 million (unchanged): 2.96x -> 2.50x. Of the 2.2 million: texts read without a converted
//     copy 0.75 (1 500 a Check), the link addresses 0.55 (the page's 100 links share one), tab
//     indexes and ALT texts 0.5, node names 0.4 (201 a Check, 6.5 -> 4.5 thousand instructions
//     each).
// Earlier figures against one walk (8 cores shared, load average 5-11, medians of 5, the pair
// interleaved; each Check also compares the page's document before and after, no round trip):
//   10 000 elements: walk 29.5-30.8 ms wall (29.1-30.3 ms CPU), ten checks 64.3-72.3 ms wall
//     (61.4-67.9 ms CPU): 2.1-2.5x wall, 2.0-2.3x CPU (goal 3x: met).
//   1 000 elements: walk 1.0-1.7 ms, ten checks 5.5-7.0 ms wall (3.7-4.7 ms CPU): 3.3-5.7x wall,
//     2.9-3.6x CPU (goal 3x: missed). The two round trips of every Check (the title, read live
//     from the page's document, and the change count's confirmation) cost about as much as the
//     whole walk of 1 000 nodes; the walk itself has none. Met from a few thousand elements on.
//     Two later runs (load 4-8): walk 1.16-1.18 ms wall (1.09-1.15 ms CPU), ten checks 5.0-6.5 ms
//     wall (3.4-4.2 ms CPU): 4.3-5.5x wall, 2.9-3.8x CPU, 2.02 round trips a Check.
//   One round trip a Check: the title is read through the page side (DocumentTitle), which
//     brings back the change count as it stands after the read, so the element nodes' kept reads
//     need no confirmation of their own. The earlier code's binary and this one in turns, medians
//     of 5, the pair interleaved, two rounds (load 4-12): 1 000 elements: ten checks 3.52 and
//     4.39 ms wall (2.86 and 2.83 ms CPU) against a walk of 0.98 and 0.87 ms (0.91 and 0.84 ms
//     CPU): 3.6x and 5.1x wall, 3.2x and 3.4x CPU, 1.01 round trips a Check (the earlier code:
//     5.00 and 4.81 ms, 5.3x and 4.8x wall, 3.5x and 3.0x CPU, 2.01 round trips). 10 000: 53.5
//     and 58.8 ms against 21.0 and 22.6 ms: 2.5x and 2.6x wall, 2.3x and 2.2x CPU, 1.1-1.2
//     round trips (a confirmation when 250 ms passed). At 1 000 elements still missed: what is
//     left is the checks' own reads in memory, about 3x the walk's CPU at that size (2.2x at
//     10 000: a fixed cost of about 0.8 ms a Check), and the one round trip's wait.
//   Cheaper reads in memory (the node's default IDispatch asked for once when it is set, not on
//     every late-bound call; the snapshot's keys lowered once; one DISPID for the alt and the two
//     size reads; a link's href read once a run, not by three checks; names of other lengths not
//     compared). Instructions (callgrind) at 1 000 elements: ten checks 17.3 -> 14.1 million a
//     Check, the walk 5.45 -> 4.75 million (it shares the node's path): 3.2x -> 3.0x. Where the
//     14.1 million go: the walk with the alt check 7.0 (the walk alone about 4.75), tab indexes
//     3.05 (600 reads), image sizes 1.3, mail 0.85, links 0.7, server-side images 0.45, the rest
//     0.4; of these, the 201 problems' node names 1.3 (each a name rendered from the node's
//     syntax) and the mutexes 1.7: a read of the snapshot takes 8 (the node's default object
//     for the name and again for the call, the snapshot's twice, the page's closed flag and
//     document, the change count, the calls sent). The earlier binary and this one in turns,
//     medians of 5, the pair interleaved, three rounds (load 5-9): 1 000 elements: ten checks
//     3.53, 3.61, 3.48 ms wall (2.78, 2.66, 2.51 ms CPU) against walks of 1.06, 0.81, 0.87 ms
//     (1.06, 0.79, 0.86 ms CPU): 3.3x, 4.4x, 4.0x wall, 2.6x, 3.4x, 2.9x CPU (the earlier code:
//     4.39, 3.66, 3.95 ms, 3.48, 2.95, 2.89 ms CPU; 5.2x, 3.6x, 4.2x wall, 4.1x, 3.0x, 3.1x CPU).
//     10 000: 43.7 ms (41.7 CPU) against 19.2 ms (19.0): 2.3x wall, 2.2x CPU (the earlier code
//     50.4 ms against 23.7 ms: 2.1x and 2.0x). At 1 000 the CPU is near 3x, the wall not: the
//     one round trip a Check (the title) waits 0.7-1.0 ms, about a whole walk.
// Earlier figures against ten walks (the floor then):
//   10 000 elements: floor 209 ms CPU (664 ms wall); ten checks 47.8 ms CPU (168 ms wall): 0.23x
//     CPU, 0.25x wall, 2.2 round trips per Check (1 000 elements: 2.0; goal 3:
//     met). One run of the checks walks the page once (the later checks go over the first walk's
//     list with each element's tag) and the page keeps its document object for its document, so
//     the title costs one call; the rest are the change count's confirmations (at most one per
//     250 ms). Tree read 449 ms wall (179 ms CPU), Update and the ten checks on a fresh document
//     317 ms wall (214 ms CPU): 0.7x wall, 1.2x CPU (goal 1.5x: met; the wall times vary with the
//     engine's load); the ten verdicts in the page, one evaluation: 7.4 ms.
//   Before this (load 16-23): ten checks 148-218 ms against the floor's 113-136 ms, about 4 round
//     trips per Check (the title read the page's document live, 4 calls), a fresh document
//     1.28-1.85x the tree read.
//   links: plain libcurl 23.2 ms, the link check 26.6 ms for 200 addresses (1.15x: met)
//   Before the element objects answered from the tree read (every read a round trip): 1 000
//   elements, floor 9.8 s and checks 11.2 s (12 032 round trips); fresh document 13.1 s.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_files.h"
#include "browser/browser.h"
#include "checkpoints/accessibility_checker.h"
#include "core/automation/dispatch_helpers.h"
#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "host/test_host.h"
#include "openapps/extensions/node_utils.h"
#include "platform/rtl/strings.h"
#include "tests/support/element_standin.h"
#include "tests/support/loopback_http_server.h"
#include "bench/support/bench_goals.h"
#include "bench/support/first_run.h"

namespace {

using namespace pw;
using namespace pw::checkpoints;

class SilentChecker final : public TpwWebAccessibilityCheckpoints {
 public:
  explicit SilentChecker(IcvBaseManager* manager) : TpwWebAccessibilityCheckpoints(manager, false, 3) {}
  void AddProblem(IUnknown*, WideStringView, WideStringView, bool) override { ++problems; }
  std::int64_t problems = 0;
};

struct ManyElementsPage {
  explicit ManyElementsPage(int elements) {
    StartOptionsNamePool();
    std::ofstream(target) << "x";
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><head><title>Many</title></head><body>";
    for (int i = 0; i < elements; ++i) {
      switch (i % 10) {
        case 0:
          out << "<img id='i" << i << "' src='p" << i << ".png'" << (i % 20 ? " alt='a' width='1' height='1'" : "")
              << ">";
          break;
        case 1: out << "<a id='l" << i << "' href='target.html' tabindex='1'>l</a>"; break;
        case 2:
        case 3: out << "<input id='t" << i << "' type='text' alt='t' tabindex='2'>"; break;
        case 4: out << "<a id='n" << i << "' name='n" << i << "'>a</a>"; break;
        default: out << "<div id='d" << i << "'>d</div>";
      }
    }
    out << "<a href='mailto:a@b.test'>mail</a></body></html>";
    out.close();
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
  }
  ~ManyElementsPage() {
    host.Browsers().CloseAll();
    std::filesystem::remove(file);
    std::filesystem::remove(target);
    StopOptionsNamePool();
  }
  std::int64_t EngineCalls() { return host.Browsers().Engine().Conn().CallsSent(); }
  IpwSysNode* Node() { return static_cast<IpwSysNodeEx*>(tested->node.Get()); }
  void Reload() { host.Browsers().Navigate(*tested, "file://" + file.string()); }

  std::filesystem::path file = pw::bench::BenchFile("checkpoints.html");
  std::filesystem::path target = pw::bench::BenchFile("target.html");
  host::TestHost host{[] {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }()};
  std::shared_ptr<host::TestedBrowser> tested;
};

void Walk(IpwSysNode* node, std::int64_t& reads, IpwElementsRead* read) {
  TpwSysNodeChildren children;
  GetSysNodeChildren(node, false, children);
  for (const auto& child : children) {
    auto element = ReadElementOf(read, child.Get());
    benchmark::DoNotOptimize(DispGetProperty(element.Get(), u"tagName", OleVariant(WideString())));
    ++reads;
    Walk(child.Get(), reads, read);
  }
}

void RoundTrips(benchmark::State& state, std::int64_t calls) {
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

void BM_FloorTagNameWalk(benchmark::State& state) {
  ManyElementsPage page(static_cast<int>(state.range(0)));
  page.Node()->Update();
  std::int64_t reads = 0;
  const auto before = page.EngineCalls();
  for (auto _ : state) Walk(page.Node(), reads, ReadElements(page.Node()).Get());
  RoundTrips(state, page.EngineCalls() - before);
  state.counters["reads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FloorTagNameWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

bool RunTenChecks(SilentChecker& checker, IpwSysNode* page) {
  return RunAccessibilityChecks(
      checker, [](const GUID&) { return true; }, page);
}

void BM_CheckTenTasks(benchmark::State& state) {
  ManyElementsPage page(static_cast<int>(state.range(0)));
  page.Node()->Update();
  SilentChecker checker(page.host.Manager());
  const auto before = page.EngineCalls();
  for (auto _ : state) benchmark::DoNotOptimize(RunTenChecks(checker, page.Node()));
  RoundTrips(state, page.EngineCalls() - before);
  state.counters["problems"] =
      benchmark::Counter(static_cast<double>(checker.problems), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CheckTenTasks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ElementTreeRead(benchmark::State& state) {
  ManyElementsPage page(static_cast<int>(state.range(0)));
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.Reload();
    const auto before = page.EngineCalls();
    state.ResumeTiming();
    page.Node()->Update();
    calls += page.EngineCalls() - before;
  }
  RoundTrips(state, calls);
}
BENCHMARK(BM_ElementTreeRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
PW_FIRST_RUN(BM_ElementTreeRead, "")->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CheckFreshDocument(benchmark::State& state) {
  ManyElementsPage page(static_cast<int>(state.range(0)));
  SilentChecker checker(page.host.Manager());
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.Reload();
    const auto before = page.EngineCalls();
    state.ResumeTiming();
    page.Node()->Update();
    benchmark::DoNotOptimize(RunTenChecks(checker, page.Node()));
    calls += page.EngineCalls() - before;
  }
  RoundTrips(state, calls);
}
BENCHMARK(BM_CheckFreshDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
// A script checks a page once in a process: the first check in a fresh process.
PW_FIRST_RUN(BM_CheckFreshDocument, "")->Arg(1000)->Unit(benchmark::kMillisecond);

// The ten verdicts computed in the page in one evaluation (the rules of the checks over the DOM).
constexpr const char* kInPageVerdicts = R"((() => {
  const all = Array.from(document.body.querySelectorAll('*'));
  const tag = (e) => e.tagName.toLowerCase();
  const v = [];
  v.push(all.every((e) => !['applet', 'area', 'img', 'input'].includes(tag(e)) || (e.getAttribute('alt') || '') !== ''));
  v.push(all.some((e) => tag(e) === 'a' && (e.href || '').toLowerCase().startsWith('mailto:')));
  v.push(all.every((e) => tag(e) !== 'img' || (e.hasAttribute('width') && e.hasAttribute('height'))));
  v.push(document.title !== '');
  v.push(all.every((e) => !(['a', 'area', 'button', 'object', 'select', 'textarea'].includes(tag(e)) ||
                             (tag(e) === 'input' && (e.type || '').toLowerCase() !== 'hidden')) || e.tabIndex > 0));
  v.push(true);
  v.push(!all.some((e) => ['object', 'embed'].includes(tag(e))));
  v.push(!all.some((e) => tag(e) === 'applet'));
  v.push(!all.some((e) => tag(e) === 'a' && /\.(avi|swf|mp3|wav|asf|ogg)$/i.test(e.href || '')));
  v.push(!all.some((e) => tag(e) === 'img' && (e.src || '').includes('?')));
  return JSON.stringify(v);
})())";

void BM_InPageVerdicts(benchmark::State& state) {
  ManyElementsPage page(static_cast<int>(state.range(0)));
  const auto before = page.EngineCalls();
  for (auto _ : state) benchmark::DoNotOptimize(page.tested->page->Evaluate(kInPageVerdicts));
  RoundTrips(state, page.EngineCalls() - before);
}
BENCHMARK(BM_InPageVerdicts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- Links ---------------------------------------------------------------------------------

constexpr int kLinks = 200;

struct LinkServer {
  LinkServer() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    for (int i = 0; i < kLinks; ++i) server.Put("/p" + std::to_string(i) + ".html", "<html>ok</html>");
  }
  test::LoopbackHttpServer server;
};

void BM_CurlLoop(benchmark::State& state) {
  LinkServer links;
  for (auto _ : state) {
    for (int i = 0; i < kLinks; ++i) {
      CURL* curl = curl_easy_init();
      const std::string url = links.server.Url("/p" + std::to_string(i) + ".html");
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(
          curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
      curl_easy_perform(curl);
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      benchmark::DoNotOptimize(code);
      curl_easy_cleanup(curl);
    }
  }
}
BENCHMARK(BM_CurlLoop)->Unit(benchmark::kMillisecond);

void BM_CheckLinks(benchmark::State& state) {
  StartOptionsNamePool();
  {
    LinkServer links;
    host::TestHost host{[] {
      host::TestHostOptions o;
      o.interactive = false;
      return o;
    }()};
    auto page = host.Sys().AddChild(u"Page", {OleVariant(u"links")});
    for (int i = 0; i < kLinks; ++i) {
      auto link = page->AddChild(u"Link", {OleVariant(static_cast<std::int32_t>(i))});
      test::MakeStandInElement(*link);
      link->SetMemberValue(u"tagName", OleVariant(u"A"));
      link->SetMemberValue(u"href", OleVariant(Utf8ToWide(links.server.Url("/p" + std::to_string(i) + ".html"))));
    }
    SilentChecker checker(host.Manager());
    for (auto _ : state) {
      VARIANT_BOOL passed = VARIANT_FALSE;
      checker.CheckLinks(static_cast<IpwSysNodeEx*>(page.Get()), &passed);
      if (!passed) state.SkipWithError("a link failed");
    }
  }
  StopOptionsNamePool();
}
BENCHMARK(BM_CheckLinks)->Unit(benchmark::kMillisecond);

}  // namespace

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_CheckTenTasks/1000", "BM_FloorTagNameWalk/1000", 3);
PW_GOAL_COUNTER("BM_CheckTenTasks/1000", "round_trips", 3);
PW_GOAL_RATIO_CPU("BM_CheckFreshDocument/1000/iterations:3", "BM_ElementTreeRead/1000/iterations:3", 1.5);
PW_GOAL_RATIO_CPU("BM_CheckFreshDocument/first_run/1000/iterations:1/manual_time",
                  "BM_ElementTreeRead/first_run/1000/iterations:1/manual_time", 1.5);
PW_GOAL_RATIO("BM_CheckTenTasks/10000", "BM_FloorTagNameWalk/10000", 3);
PW_GOAL_COUNTER("BM_CheckTenTasks/10000", "round_trips", 3);
PW_GOAL_RATIO_CPU("BM_CheckFreshDocument/10000/iterations:3", "BM_ElementTreeRead/10000/iterations:3", 1.5);
PW_GOAL_RATIO("BM_CheckLinks", "BM_CurlLoop", 1.3);
PW_GOAL_RATIO("BM_CompareHtmlTextsEqual", "BM_TagReaderPass", 1.5);
PW_GOAL_RATIO("BM_CompareHtmlTextsDifferNearEnd", "BM_TagReaderPass", 1.5);
PW_GOAL_RATIO("BM_CompareTagSequences", "BM_NextTagNamePasses", 1.2);
PW_GOAL_RATIO("BM_CompareLinkLists", "BM_ExtractLinksTwice", 1.5);
PW_GOAL_RATIO("BM_ServerRoad", "BM_CurlGetIntoMemory", 1.3);
PW_GOAL_RATIO("BM_DocumentRoad", "BM_EngineOuterHtml", 1.2);
