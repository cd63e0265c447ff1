// Find on a page of the real engine, beside its baseline in this binary, on pages of 100, 1 000
// and 10 000 elements (the argument):
//   BM_QuerySelectorAll (baseline): one round trip that takes every element of the page with
//     querySelectorAll('*') and keeps those whose id is the last element's (the walk Find makes,
//     without the engine's identifier index), and brings the count back.
//   BM_FindLastOfManyElements / BM_FindNoMatch: the object locator's Find over the page node's
//     element nodes, matching the last one, or none. The counter round_trips is the number of
//     engine calls per Find on the unchanged page.
// Goals: Find at most 25x the baseline, and round_trips bounded by a constant (reads batched by
// the element objects), never one per element.
//
// The element nodes are the host's own below the page node. The page node answers Find's question
// itself (IpwSysNodeElementSearch): one evaluation walks the page's elements and brings back only
// the candidates, whose nodes are already there. BM_RefreshElementTree measures the read of the
// whole element tree that Find made before (and still makes when the node cannot decide).
//
// Figures on a loaded 8-core machine (load average 14-22): the baseline 0.8-0.9 ms; Find of the
// last element 12.7 ms (14x), no match 6.6 ms (7.5x), 1 round trip each; the tree read 340-380 ms.
// Before the page answered, Find refreshed the tree and walked it: 260-390 ms (300-450x) with 1
// round trip carrying about 1 MB of JSON, and before the batching 11-13 s with one per element.
// Since the search also walks the frames the page reaches (found in one query first), on a
// lighter load (load average 6-7, medians of 5): the baseline 0.36-0.44 ms; Find of the last
// element 10.3 ms (10.5 ms before, same load; 24-29x of a baseline that moves more than Find
// does), no match 6.9 ms (6.1 before), 1 round trip each.
// Where those 10 ms went: the page side (the round trip itself about the baseline's). The
// search function was made anew at each evaluation, so the engine walked the 10 000 elements
// unoptimised (3-8 ms); an indexed collection and a second query for frames cost more per element
// than a walk along the sibling links; and the host compared each of the 10 000 children's element
// identifiers as a copied, converted string (about 0.5 ms). Now the function is kept on the
// page's window (made again for a new document) and runs compiled: its walk costs about 0.5 ms in
// the page, whether it matches or not, the host's part about 0.3 ms. Back to back on the same
// machine (load average 11-16, medians of 5): before, the baseline 0.76-0.92 ms, Find of the last
// element 11.8-13.2 ms, no match 6.0-6.7 ms; after, the baseline 0.43-0.74 ms (it moves more than
// Find does), Find of the last element 6.4-7.7 ms (10-15x), no match 3.4-3.9 ms (5-9x), 1 round
// trip each.
//
// Dynamic identifiers, beside their baseline in this binary:
//   BM_DynamicIdsPcre2Direct (baseline): 100 000 identifiers (the built-in patterns' examples and
//     misses) through the 18 built-in patterns translated to PCRE2 by hand, JIT-compiled once,
//     pcre2_match_16 in order, the same captures and templates.
//   BM_DynamicIdsMatcher: the same identifiers through the hook side's matcher of the built-in
//     pattern text (host/dynamic_id_matcher.h).
// Goal: the matcher at most 1.3x the baseline. Figures (8 cores, other builds running): the
// baseline 31.4 ms, the matcher 26.5 ms per 100 000 (0.84x: its wildcards skip PCRE2), the
// same stable_chars in both.
//
// The five web builders over stub element nodes, beside their floor in this binary:
//   BM_ControlTypeSwitchFloor (baseline): 100 000 stub element nodes (half "div", half the
//     control types of the element builder's rows), for each the ControlType read by the same
//     Invoke (DISPID 0xC001) and a switch over the same types, recording the IID of a match.
//   BM_FiveBuildersOverElementNodes: the same nodes offered to the five builders as the host offers
//     them (the Sys builder's kind only to the root, so not to these), the element builder reading
//     the element object, its context, kind and control type and attaching the row's slice; the
//     nodes' AddExtension records what is added.
// Goal: the builders at most 2x the floor per node. Met, narrowly by instructions: per pass
// once the slices of the pass before are freed (callgrind, three passes less one), the floor
// 1 098 instructions a node, the builders 2 193 (2.00x; 2 457 before). Wall, medians of 5 back
// to back on a loaded machine (load average 12): the floor 22.2 ms, the builders 39.1 ms
// (1.76x); the code before, same run, 60.2 ms (2.74x). What made the difference:
// - a slice's block is recycled (core/com/recycled_memory.h): glibc sorted the 50 000 slices
//   freed at the start of a pass out of its unsorted bin as the next ones were made, a cache
//   miss each (2 457 to 2 323 instructions, most of the wall time);
// - a thread finds a list of type informations it found before without the lock, and a slice
//   reads its IIDs from that shared list instead of keeping the vector its constructor got
//   (freed at once, so the heap hands the block out again at no cost): 2 323 to 2 236;
// - the element rows are looked up by the length of the control type: 2 236 to 2 193.
// Where the 2 193 went (a node on average): GetKind five times and the four other builders'
// ExtendNode (each a query of the node and an ask for its native object) about 560; the
// element builder about 1 340 (its control-type read 263, as the floor's; the context, its
// details and kind with their queries and references); for a node that gets a slice (one in
// two), making it about 600 (the object from the recycled blocks, 85 of it the lock, the type
// informations from the thread's last answers about 90) and freeing it about 490. The atomic
// operations stay (about 21 a node, each owed to a caller by the reference-counting rules):
// at about 5.5 ns each they are about 115 ns of the builders' 390.
// On a quiet machine (gcc -O2, nothing else running, medians of 7, rows in turns, six runs): the
// floor 15.1-16.3 ms, the builders 31.8-33.8 ms, 2.02-2.23x: not met then. The builders are
// compute-bound and the floor is not: with 10 000 nodes instead of 100 000 the floor takes 81 ns
// a node and the builders 280 ns (3.45x); at 100 000 the floor's nodes leave the caches (155-160
// ns a node) while the builders stay at 320-330. The reference counts are about a tenth of it:
// with their atomic operations made plain loads and stores (an experiment) the pair measured
// 1.86x; AddRef, Release and QueryInterface inline in every interface's entry (also tried) moved
// nothing measurable, nor did a spin lock (one atomic operation instead of a mutex's two) over
// the recycled blocks' lists.
// Now a slice is made from its class's constant list of IIDs (a span): the type informations are
// found by it without a vector being made, and the object shares the libraries' copy, so making
// a slice allocates nothing but its own block (the recycled blocks keep the heap from giving its
// top back between passes, which had made this 3x slower before them). Medians of 11, rows
// interleaved, eight runs in turns with the build before (load average below 1): the builders
// 30.5-31.5 ms against 15.4-16.4 (1.92-2.00x; one run at the other speed of this machine, 44.7
// against 21.5 ms, 2.08x), before 33.4-34.1 ms against 15.6-15.9 (2.13-2.16x).
// The last wave: 2.3x by instructions, 2.7-3.7x wall on a loaded machine. Its figures
// (RelWithDebInfo, 8 cores, load average 11-22, medians of 5, back to back): the floor
// 11-16 ms, the builders 37-50 ms; the same code built in
// two trees differs by 10-20% in wall time, so the instruction counts are the steadier measure.
// Instructions per node (callgrind, one pass): the floor 1 100, the builders 2 500 (2.27x; 2 685
// before): SafeCallCheck's success path is inline (the builders check 7-8 calls a node), the
// builder's GetKind answers without the SafeCall frame, and a slice's type informations are found
// under one lock instead of two. What is left: AddRef and Release take about 40% of the builders'
// wall time (perf): the atomic operations and the first touch of each node's objects; the rest of
// a slice's making (the object, its IID list, the look-up of the shared type informations).
// Then, on a machine where one atomic read-modify-write costs about 6 ns (8 vCPUs, pinned to one,
// medians of 5, rows interleaved), the pair sat on its line: 2.07-2.24x in four runs. Two things
// moved it: the host hands ExtendNode the node's IpwExtensibleSysNode, what every builder uses of
// the node, so none of the four builders asks the node for it (a query and its release, two
// atomic operations and about 100 instructions each; 29.5-30 ms to 22-24 ms); and the recycled
// blocks fetch the next block of a size into the caches as one is handed out, so a slice's
// constructor writes to lines at hand (about 4% of the builders alone). Now 1.48-1.67x in four
// runs (the builders 21.9-23.9 ms, the floor 14.2-15.0); by instructions 1 787 a node against
// 1 100 (1.62x; 2 126 before).
// Taking the IID list's allocation away (a constant list per class) saves 130 instructions a
// node but makes the pass 3x slower in wall time: without the small allocations between the
// slices, freeing a pass's slices leaves the top of the heap free, glibc gives it back to the
// system and the next pass faults it in again (130 ms against 13 ms; with glibc's trim threshold
// raised, 31 ms); not done then (the recycled blocks now keep freed slices away from glibc).
// Earlier figures (RelWithDebInfo,
// 8 cores, load average 8-16, medians of 7, CPU time per 100 000 nodes): the floor 16.0 ms
// (160 ns a node), the builders 38.6 ms (386 ns a node). Instructions per node (callgrind, one
// pass): the floor 1 100; the builders 2 685 (2.45x): 1 610 for a node that matches no row (the
// floor's read, plus about 500 for four builders each asking the node for IpwExtensibleSysNode
// and its native object of their kind, and the host's GetKind per offer), 3 880 for one that
// gets a slice (the context, details and kind objects with their queries and reference counts,
// about 500; the slice made and destroyed, about 1 300: the object and its IID list allocated,
// a deep constructor chain, two mutexes, the references to the host and the context, the
// class's shared list of type information; the same way back at the next pass).
// Before (the same machine, load 13): 59.1 ms against 16.9 ms, 3.5x; 3 630 instructions a node.
// What made the difference: the type information of a slice's interfaces is found once per list
// of interfaces and shared (each slice used to copy the library list, search every library for
// each interface and keep a vector of its own: about 750 instructions a slice), GUIDs compare
// as two words (the member-wise comparison called memcmp in every interface query), the
// builders read their host object without a lock, and the host's object contexts hand out one
// kind object instead of making one per ask. Earlier still (5.9x): each node asked the host for
// the object tree and its manager and read the element's context and kind before its control
// type.
// The Firefox builder, beside its floor in this binary:
//   BM_FirefoxControlTypeFloor (baseline): 100 000 stub Firefox elements (nine control types,
//     one outside the table), each one's native object read for "ControlType" and the row chosen
//     by comparing it with the table's names ignoring case: what any builder must do.
//   BM_FirefoxBuilder: the same elements as native objects of 1000 host nodes, offered 100 times
//     each to TpwFFObjectBuilder.ExtendNode (the node's native object, the element value, the
//     type, "ComboBox" for selects, the made context); the slice factories answer nil, so what is
//     measured is the builder's own path, not the slices' construction.
// Goal: the builder at most 2x its floor (the hub's element builder pays the same node reads).
// Figures (debug build, 8 cores, other builds running): the floor 16.2 ms, the builder 27.5 ms
// per 100 000 (1.7x wall, 1.6x CPU); before the element value was read only for an element that
// gets a slice, 2.3x.
// The search of a player file for a text, beside its baseline in this binary:
//   BM_MemmemWholeFile (baseline): the 20 MB file read whole into a buffer allocated once, then
//     memmem.
//   BM_FileContainsText: FlashSettings' search of the same file in 102400-byte blocks, each
//     joined to the end of the one before. The text is at the very end in both.
// Goal: at least 0.7x the baseline's MB/s. Figures (8 cores, load average 24, file in the page
// cache): the baseline 2.50 GB/s (7.8 ms), the block search 2.85 GB/s (6.9 ms): 1.14x.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_files.h"
#include "core/automation/automation.h"
#include "core/automation/dispatch_helpers.h"
#include "browser/browser.h"
#include "host/dynamic_id_matcher.h"
#include "host/browsers/browsers.h"
#include "host/test_host.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/rtl/strings.h"
#include "tests/support/module_library.h"
#include "tests/support/stub_node_objects.h"
#include "platform/automation/bstr.h"
#include "web/firefox/firefox_object_builder.h"
#include "web/firefox/firefox_support_plugin.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/object_locator.h"
#include "web/settings/dynamic_ids.h"
#include "core/host/host_services.h"
#include "host/tree/node_context.h"
#include "web/plugin/web_builders.h"
#include "web/settings/flash_settings.h"
#include "bench/support/bench_goals.h"
#include "bench/support/steady_heap.h"

// The heap's thresholds fixed for the whole program (bench/support/steady_heap.h): with the rows
// interleaved at random, DynamicIdsMatcher against DynamicIdsPcre2Direct read 1.52x and 1.54x in two
// quiet runs (48 ms against 32), 0.92x with the thresholds fixed, as when the pair runs alone.
PW_BENCH_STEADY_HEAP();

namespace {

using namespace pw;

constexpr int kElements = 10000;

// The page sizes of Find and its baseline: 100, 1 000 and 10 000 elements.
void PageSizes(benchmark::internal::Benchmark* b) {
  b->ArgName("elements")->RangeMultiplier(10)->Range(100, kElements);
}

struct ManyElementsPage {
  std::filesystem::path file = pw::bench::BenchFile("many_elements.html");
  host::TestHost host{[] {
    host::TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  std::shared_ptr<host::TestedBrowser> tested;
  // The slice answers through the module's own library; after the host, which starts the library list.
  web::test::ScopedModuleLibrary moduleLibrary;

  explicit ManyElementsPage(std::int64_t elements) {
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><body>";
    for (std::int64_t i = 0; i < elements; ++i) out << "<span id='el" << i << "'>" << i << "</span>";
    out << "</body></html>";
    out.close();
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
  }
  ~ManyElementsPage() { std::filesystem::remove(file); }

  std::int64_t EngineCalls() { return host.Browsers().Engine().Conn().CallsSent(); }
};

void BM_QuerySelectorAll(benchmark::State& state) {
  ManyElementsPage page(state.range(0));
  const std::string expression = "Array.prototype.filter.call(document.querySelectorAll('*'), e => e.id === 'el" +
                                 std::to_string(state.range(0) - 1) + "').length";
  for (auto _ : state)
    if (page.tested->page->Evaluate(expression).object.value("value", 0) != 1)
      state.SkipWithError("the element was not found");
}
BENCHMARK(BM_QuerySelectorAll)->Apply(PageSizes)->Unit(benchmark::kMicrosecond);

void RunFind(benchmark::State& state, const WideString& wanted, bool found) {
  ManyElementsPage page(state.range(0));
  auto locator = MakeObject<web::TpwWebObjectLocator>(page.host.Manager());
  locator->AttachNode(static_cast<IpwSysNodeEx*>(page.tested->node.Get()));
  page.tested->node->Refresh();  // the nodes are made once, outside the measured Finds
  BString property(u"id");
  OleVariant value(wanted), tag;
  std::int64_t finds = 0;
  const auto before = page.EngineCalls();
  for (auto _ : state) {
    ComPtr<IDispatch> result;
    if (Failed(locator->Find(property.Get(), value.Get(), tag.Get(), result.Put())) || !result) {
      state.SkipWithError("Find failed");
      return;
    }
    const bool isElement = web::SameObject(result.Get(), static_cast<IpwSysNodeEx*>(page.tested->node.Get()))
                               ? false
                               : web::NodeExists(result.Get());
    if (isElement != found) {
      state.SkipWithError("Find answered the wrong object");
      return;
    }
    ++finds;
  }
  state.counters["round_trips"] =
      finds ? static_cast<double>(page.EngineCalls() - before) / static_cast<double>(finds) : 0;
}

// The share of Find that is the page node's refresh: the one read of the element tree.
void BM_RefreshElementTree(benchmark::State& state) {
  ManyElementsPage page(kElements);
  page.tested->node->Refresh();  // the nodes are made once; what is measured is a read that keeps them
  for (auto _ : state) page.tested->node->Refresh();
}
BENCHMARK(BM_RefreshElementTree)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindLastOfManyElements(benchmark::State& state) {
  RunFind(state, u"el" + IntToWide(static_cast<std::int32_t>(state.range(0) - 1)), true);
}
BENCHMARK(BM_FindLastOfManyElements)->Apply(PageSizes)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FindNoMatch(benchmark::State& state) { RunFind(state, u"none", false); }
BENCHMARK(BM_FindNoMatch)->Apply(PageSizes)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- dynamic identifiers --------------------------------------------------------------------

// Examples of what the built-in patterns name, and misses.
const std::vector<std::u16string>& DynamicIdSamples() {
  static const std::vector<std::u16string> samples = [] {
    const char16_t* base[] = {u"yui-gen123",
                              u"node_yui_3_5_1_12",
                              u"ui-id-7",
                              u"dijit_form_Button_0",
                              u"row-3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                              u"main_ctl03",
                              u"ctl00_m_g_a1b2c3d4_e5f6_7890_abcd_ef1234567890_ctl00_Button1",
                              u"ctl00_MainContent_Name",
                              u"panel-ext-gen12",
                              u"ext-comp-1001",
                              u"extdd-12",
                              u"treepicker-1038-inputEl",
                              u"_t14",
                              u"j_idt23",
                              u"frm:menuLinks:0:link",
                              u"frm:menuLinks:3",
                              u"gwt-uid-370_runButton",
                              u"x-widget-5_label",
                              u"submitButton",
                              u"loginForm",
                              u"search-box",
                              u"nav_main_menu",
                              u"footer",
                              u"productList2",
                              u"checkout-step-two",
                              u"user.name",
                              u"tab_1_content",
                              u"logo"};
    std::vector<std::u16string> ids;
    ids.reserve(100000);
    for (std::size_t i = 0; ids.size() < 100000; ++i) ids.emplace_back(base[i % std::size(base)]);
    return ids;
  }();
  return samples;
}

std::u16string DynamicIdText() {
  std::u16string text;
  for (const auto& d : web::BuiltInDynamicIds()) {
    if (!text.empty()) text += u'\n';
    text += d.IsRegExp ? u"regexp:" : u"normal:";
    text += std::u16string(d.IdPattern) + u'\t' + d.StableIdTemplate;
  }
  return text;
}

void BM_DynamicIdsMatcher(benchmark::State& state) {
  host::TDynamicIdMatcher matcher(DynamicIdText());
  const auto& ids = DynamicIdSamples();
  std::size_t stable = 0;
  for (auto _ : state) {
    for (const auto& id : ids) {
      const auto m = matcher.Match(id);
      stable += m.stableId.size();
      benchmark::DoNotOptimize(m.line);
    }
  }
  state.counters["ids"] = static_cast<double>(ids.size());
  // The characters of stable IDs per pass: the two benchmarks must agree on it.
  state.counters["stable_chars"] = static_cast<double>(stable) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DynamicIdsMatcher)->Unit(benchmark::kMillisecond);

// One identifier of the given length ("gwt-uid-1_" repeated) against the built-in patterns,
// which it matches none of: the characters per second stay about the same at every length
// (the baseline is the 1 200-character identifier), instead of falling with the length as an
// expression that is not anchored makes them at the full match limit per place.
void BM_DynamicIdsLongIdentifier(benchmark::State& state) {
  host::TDynamicIdMatcher matcher(DynamicIdText());
  std::u16string id;
  while (id.size() < static_cast<std::size_t>(state.range(0))) id += u"gwt-uid-1_";
  for (auto _ : state) benchmark::DoNotOptimize(matcher.Match(id).line);
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(id.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DynamicIdsLongIdentifier)->Arg(1200)->Arg(12000)->Arg(120000)->Unit(benchmark::kMillisecond);

// The built-in patterns by hand in PCRE2's syntax, with the capture that each template names
// (0: no template).
struct DirectPattern {
  const char16_t* pattern;
  std::array<int, 2> captures;  // the template's captures in order; 0 ends
};
constexpr DirectPattern kDirectPatterns[] = {
    {u"^yui-gen", {0, 0}},
    {u"yui_3_", {0, 0}},
    {u"^ui-id-", {0, 0}},
    {u"^dijit_", {0, 0}},
    {u"[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+", {0, 0}},
    {u"^(?:.*[-_$])?(?:ctl[0-9]+)$", {0, 0}},
    {u"(?:.+?_(?:[0-9A-Fa-f]+_[0-9A-Fa-f]+_[0-9A-Fa-f]+_[0-9A-Fa-f]+_[0-9A-Fa-f]+))+(?:.*ctr?l[0-9]+)?[_$]?(.*)$",
     {1, 0}},
    {u".*(?:ctl[0-9]+[-_$]+)(.*)", {1, 0}},
    {u"^(?:.*-)?ext-gen", {0, 0}},
    {u"^(?:.*-)?ext-comp", {0, 0}},
    {u"^extdd-", {0, 0}},
    {u"^([A-Za-z-]+)-(\\d\\d\\d\\d)(.*)$", {1, 3}},
    {u"^(_t)([0-9]+)$", {0, 0}},
    {u"^(j_idt?)([0-9]+)$", {0, 0}},
    {u"(?:.+):([^0-9]+)$", {1, 0}},
    {u"(?:.+):(?:.*)", {0, 0}},
    {u"^(?:gwt-uid-[0-9]+)(?:_(.*))?$", {1, 0}},
    {u"^(?:x-(?:widget)|(?:auto)-.*[0-9]+)(?:[-_](.*))?$", {1, 0}},
};

void BM_DynamicIdsPcre2Direct(benchmark::State& state) {
  std::vector<pcre2_code*> codes;
  for (const auto& p : kDirectPatterns) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::u16string_view text(p.pattern);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) {
      state.SkipWithError("a hand-translated pattern does not compile");
      return;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    codes.push_back(code);
  }
  pcre2_match_data* data = pcre2_match_data_create(8, nullptr);
  const auto& ids = DynamicIdSamples();
  std::size_t stable = 0;
  for (auto _ : state) {
    for (const auto& id : ids) {
      int line = -1;
      std::u16string result;
      for (std::size_t i = 0; i < codes.size(); ++i) {
        if (pcre2_match(codes[i], reinterpret_cast<PCRE2_SPTR>(id.data()), id.size(), 0, 0, data, nullptr) < 0)
          continue;
        line = static_cast<int>(i);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        for (int c : kDirectPatterns[i].captures) {
          if (c == 0) break;
          if (ov[2 * c] != PCRE2_UNSET) result.append(id, ov[2 * c], ov[2 * c + 1] - ov[2 * c]);
        }
        break;
      }
      stable += result.size();
      benchmark::DoNotOptimize(line);
    }
  }
  state.counters["ids"] = static_cast<double>(ids.size());
  // The characters of stable IDs per pass: the two benchmarks must agree on it.
  state.counters["stable_chars"] = static_cast<double>(stable) / static_cast<double>(state.iterations());
  pcre2_match_data_free(data);
  for (auto* c : codes) pcre2_code_free(c);
}
BENCHMARK(BM_DynamicIdsPcre2Direct)->Unit(benchmark::kMillisecond);

// ---- The builders over stub element nodes -----------------------------------------------------

constexpr int kBuilderNodes = 100000;

// A stub element object: its object context (7) and control information (15).
class TBenchElement final : public web::test::TStubTabContext {
 public:
  TBenchElement(ComPtr<IUnknown> context, ComPtr<IDispatch> info)
      : context_(std::move(context)), info_(std::move(info)) {}
  HRESULT GetObjectContext(IUnknown** c) override {
    *c = ComPtr<IUnknown>(context_).Detach();
    return S_OK;
  }
  HRESULT GetControlInfo(IDispatch** i) override {
    *i = ComPtr<IDispatch>(info_).Detach();
    return S_OK;
  }
  IDispatch* Info() const { return info_.Get(); }

 private:
  ComPtr<IUnknown> context_;
  ComPtr<IDispatch> info_;
};

// What a stub node's AddExtension records.
struct AddedSlice {
  GUID iid;
  ComPtr<IUnknown> slice;
  GUID group;
  std::int32_t tag;
};

// A stub element node: its native object of the element kind, and AddExtension recording.
class TBenchNode final : public Implements<ComObject, IpwSysNode, IpwExtensibleSysNode> {
 public:
  TBenchNode(ComPtr<TBenchElement> element, std::vector<AddedSlice>* added)
      : element_(std::move(element)), added_(added) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // IpwExtensibleSysNode's placeholders (9, 11 and 12 are shared with IpwSysNode's).
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT GetExtensionCount(std::int32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetExtension(std::int32_t, IpwSysNode** extension) override {
    *extension = nullptr;
    return E_INVALIDARG;
  }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT GetParent(IpwSysNode** parent) override {
    *parent = nullptr;
    return S_OK;
  }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT NodeExists(VARIANT_BOOL* exists) override {
    *exists = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT GetOwnObject(IDispatch** object) override {
    *object = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT GetMappedName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Update() override { return S_OK; }
  HRESULT GetFullName(BSTR* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT GetNativeObject(const GUID& kind, IUnknown** object) override {
    *object =
        kind == kinds::kWebElement ? ComPtr<IUnknown>(static_cast<IpwTabContext*>(element_.Get())).Detach() : nullptr;
    return S_OK;
  }
  HRESULT AddExtension(const GUID& iid, IUnknown* slice, const GUID& group, std::int32_t tag) override {
    added_->push_back({iid, ComPtr<IUnknown>(slice), group, tag});
    return S_OK;
  }
  TBenchElement* Element() const { return element_.Get(); }

 private:
  ComPtr<TBenchElement> element_;
  std::vector<AddedSlice>* added_;
};

struct BuilderNodes {
  host::TestHost host{[] {
    host::TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  web::test::ScopedModuleLibrary moduleLibrary;  // after the host, which starts the library list
  std::vector<AddedSlice> added;
  std::vector<ComPtr<TBenchNode>> nodes;
  std::vector<ComPtr<IpwSysNodeBuilder>> builders;

  BuilderNodes() {
    // Half the nodes match no row; the others cycle through control types of the rows.
    const char16_t* matching[] = {u"select", u"multiselect", u"iframe",      u"input@checkbox",
                                  u"button", u"input@radio", u"input@submit"};
    for (int i = 0; i < kBuilderNodes; ++i) {
      const WideString type = i % 2 ? WideString(u"div") : WideString(matching[(i / 2) % 7]);
      auto context = MakeObject<host::TNodeObjectContext>(nullptr, u"e" + IntToWide(i), u"input", OleVariant());
      context->SetKind(kinds::kWebElement, 7);
      auto element = MakeObject<TBenchElement>(
          ComPtr<IUnknown>(static_cast<IpwObjectContext2*>(context.Get())),
          ComPtr<IDispatch>(static_cast<IDispatch*>(MakeObject<web::test::TControlInfo>(type).Get())));
      nodes.push_back(MakeObject<TBenchNode>(element, &added));
    }
    IcvBaseManager* manager = host.Manager();
    auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
    GUID key{};
    OleCheck(CreateGuid(key));
    builders.push_back(MakeObject<web::TpwWebElementExtenderBuilder>(manager).Get());
    builders.push_back(MakeObject<web::TpwWebWindow>(manager).Get());
    builders.push_back(MakeObject<web::TpwWebProcess>(manager).Get());
    builders.push_back(MakeObject<web::TpwOpenAppContextTableBuilder>(sys.Get(), key, web::kContextTableKind).Get());
    builders.push_back(
        MakeObject<web::TpwOpenAppSysBuilder>(sys.Get(), web::kSysBuilderKey, kinds::kSysNodeBuilder).Get());
    added.reserve(kBuilderNodes);
  }
};

BuilderNodes& Nodes() {
  static BuilderNodes nodes;
  return nodes;
}

void SetPerNodeCounter(benchmark::State& state, std::size_t matched) {
  state.counters["matched"] = static_cast<double>(matched);
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(kBuilderNodes) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ControlTypeSwitchFloor(benchmark::State& state) {
  auto& b = Nodes();
  enum class Row { None, Select, ListBox, Frame, CheckBox, TabButton, Button, TabList, Edit };
  const std::pair<const char16_t*, Row> rows[] = {
      {u"select", Row::Select},           {u"flash@combobox", Row::Select}, {u"multiselect", Row::ListBox},
      {u"flash@list", Row::ListBox},      {u"frame", Row::Frame},           {u"iframe", Row::Frame},
      {u"input@checkbox", Row::CheckBox}, {u"tabbutton", Row::TabButton},   {u"flash@button", Row::Button},
      {u"button", Row::Button},           {u"input@button", Row::Button},   {u"input@submit", Row::Button},
      {u"input@reset", Row::Button},      {u"input@radio", Row::Button},    {u"flash@tablist", Row::TabList},
      {u"IE8ADDRESSEDIT", Row::Edit}};
  std::vector<GUID> matched;
  matched.reserve(kBuilderNodes);
  for (auto _ : state) {
    matched.clear();
    for (const auto& node : b.nodes) {
      const WideString type = web::GetControlType(node->Element()->Info());
      Row row = Row::None;
      for (const auto& [name, r] : rows) {
        if (SameTextIgnoringCase(type, name)) {
          row = r;
          break;
        }
      }
      switch (row) {
        case Row::None: break;
        case Row::Select:
        case Row::ListBox: matched.push_back(web::slice_iids::kSelect); break;
        case Row::Frame: matched.push_back(web::slice_iids::kObjectLocator); break;
        case Row::CheckBox: matched.push_back(web::slice_iids::kCheckBox); break;
        case Row::TabButton:
        case Row::Button: matched.push_back(web::slice_iids::kButton); break;
        case Row::TabList: matched.push_back(web::slice_iids::kTabList); break;
        case Row::Edit: matched.push_back(web::slice_iids::kIE8Edit); break;
      }
    }
    benchmark::DoNotOptimize(matched.data());
  }
  SetPerNodeCounter(state, matched.size());
}
BENCHMARK(BM_ControlTypeSwitchFloor)->Unit(benchmark::kMillisecond);

void BM_FiveBuildersOverElementNodes(benchmark::State& state) {
  auto& b = Nodes();
  std::size_t matched = 0;
  for (auto _ : state) {
    b.added.clear();
    for (const auto& node : b.nodes) {
      for (const auto& builder : b.builders) {
        GUID kind{};
        // As the host offers them: the Sys builder's kind only to the root.
        if (Succeeded(builder->GetKind(&kind)) && kind == kinds::kSysNodeBuilder) continue;
        builder->ExtendNode(static_cast<IpwExtensibleSysNode*>(node.Get()));
      }
    }
    benchmark::DoNotOptimize(b.added.data());
    matched = b.added.size();
  }
  SetPerNodeCounter(state, matched);
  b.added.clear();
}
BENCHMARK(BM_FiveBuildersOverElementNodes)->Unit(benchmark::kMillisecond);
// A 20 MB file whose last bytes are the text searched for; removed at the end of the program.
const std::string& LargePlayerFile() {
  static const struct File {
    std::string path;
    File() {
      path = (std::filesystem::temp_directory_path() / ("pw-bench-player-" + std::to_string(::getpid()) + ".dll")).string();
      std::string bytes(20u << 20, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>("Release-Debugge\x01\x7F"[i % 17]);
      const std::string_view mark = "Release-Debugger";
      bytes.replace(bytes.size() - mark.size(), mark.size(), mark);
      std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~File() { std::filesystem::remove(path); }
  } file;
  return file.path;
}

void BM_FileContainsText(benchmark::State& state) {
  const std::string& path = LargePlayerFile();
  for (auto _ : state) {
    if (!pw::web::FileContainsText(path, "Release-Debugger")) state.SkipWithError("the text was not found");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_FileContainsText)->Unit(benchmark::kMillisecond);

void BM_MemmemWholeFile(benchmark::State& state) {
  const std::string& path = LargePlayerFile();
  const std::string_view mark = "Release-Debugger";
  std::string bytes(std::filesystem::file_size(path), '\0');
  for (auto _ : state) {
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!::memmem(bytes.data(), bytes.size(), mark.data(), mark.size())) state.SkipWithError("the text was not found");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_MemmemWholeFile)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- The Firefox builder --------------------------------------------------------------------

// A stub element's native object: "ControlType" (1) and "ComboBox" (2) by name.
class TStubFirefoxNative final : public Implements<ComObject, IDispatch> {
 public:
  explicit TStubFirefoxNative(WideString type) : type_(std::move(type)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t, LCID, DISPID* ids) override {
    const WideStringView name(names[0]);
    *ids = name == u"ControlType" ? 1 : name == u"ComboBox" ? 2 : -1;
    return *ids < 0 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    if (id == 1) *result = OleVariant(type_).Detach();
    else if (id == 2) *result = OleVariant(true).Detach();
    else return DISP_E_MEMBERNOTFOUND;
    return S_OK;
  }

 private:
  WideString type_;
};

class TStubFirefoxElement final : public web::test::TStubTabContext {
 public:
  explicit TStubFirefoxElement(WideString type) : native(MakeObject<TStubFirefoxNative>(std::move(type))) {}
  ComPtr<TStubFirefoxNative> native;
  HRESULT GetTabObject(IDispatch** tab) override {
    *tab = ComPtr<IDispatch>(native.Get()).Detach();
    return S_OK;
  }
  HRESULT GetElementValue(VARIANT* value) override {
    *value = OleVariant(1).Detach();
    return S_OK;
  }
  HRESULT MakeObjectContext(BSTR, const VARIANT&, IUnknown** context) override {
    *context = ComPtr<IUnknown>(static_cast<IDispatch*>(native.Get())).Detach();
    return S_OK;
  }
};

constexpr int kFirefoxNodes = 1000, kFirefoxPasses = 100;
constexpr const char16_t* kFirefoxTypes[] = {u"browser",          u"frame",          u"element!checkbox",
                                             u"element!radio",    u"element!select", u"element!tabbutton",
                                             u"element!menuitem", u"element!tree",   u"element!text"};
constexpr const char16_t* kFirefoxRowNames[] = {
    u"browser",           u"frame",           u"element!checkbox", u"element!button",    u"element!submit",
    u"element!reset",     u"element!radio",   u"element!select",   u"element!tabbutton", u"element!menuitem",
    u"element!menupopup", u"element!menubar", u"element!popup",    u"element!menu",      u"element!tree"};

struct FirefoxNodes {
  host::TestHost host{[] {
    host::TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  std::vector<ComPtr<TStubFirefoxElement>> elements;
  std::vector<ComPtr<host::TSysNode>> nodes;
  web::TpwFFSliceFactories saved = web::FirefoxSliceFactories();

  FirefoxNodes() {
    web::FirefoxSliceFactories() = {};  // every factory answers nothing
    for (int i = 0; i < kFirefoxNodes; ++i) {
      elements.push_back(MakeObject<TStubFirefoxElement>(kFirefoxTypes[i % std::size(kFirefoxTypes)]));
      auto node = host.Sys().AddChild(u"Node", {OleVariant(i)});
      node->SetNativeObject(web::kFirefoxObjectType, static_cast<IpwTabContext*>(elements.back().Get()));
      nodes.push_back(node);
    }
  }
  ~FirefoxNodes() { web::FirefoxSliceFactories() = saved; }
};

void BM_FirefoxControlTypeFloor(benchmark::State& state) {
  FirefoxNodes fixture;
  for (auto _ : state) {
    int matched = 0;
    for (int pass = 0; pass < kFirefoxPasses; ++pass)
      for (const auto& element : fixture.elements) {
        ComPtr<IDispatch> native;
        OleCheck(element->GetTabObject(native.Put()));
        OleVariant type = DispGetProperty(native.Get(), u"ControlType", OleVariant(u""));
        const WideStringView text = BstrView(type.Get().bstrVal);
        for (const char16_t* name : kFirefoxRowNames)
          if (SameTextIgnoringCase(text, name)) {
            ++matched;
            break;
          }
      }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_FirefoxControlTypeFloor)->Unit(benchmark::kMillisecond);

void BM_FirefoxBuilder(benchmark::State& state) {
  FirefoxNodes fixture;
  auto builder = MakeObject<web::TpwFFObjectBuilder>(fixture.host.Manager());
  for (auto _ : state)
    for (int pass = 0; pass < kFirefoxPasses; ++pass)
      for (const auto& node : fixture.nodes)
        OleCheck(builder->ExtendNode(static_cast<IpwExtensibleSysNode*>(node.Get())));
}
BENCHMARK(BM_FirefoxBuilder)->Unit(benchmark::kMillisecond);

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_FindLastOfManyElements/elements:100/iterations:20", "BM_QuerySelectorAll/elements:100", 25);
PW_GOAL_RATIO("BM_FindNoMatch/elements:100/iterations:20", "BM_QuerySelectorAll/elements:100", 25);
PW_GOAL_RATIO("BM_FindLastOfManyElements/elements:1000/iterations:20", "BM_QuerySelectorAll/elements:1000", 25);
PW_GOAL_RATIO("BM_FindNoMatch/elements:1000/iterations:20", "BM_QuerySelectorAll/elements:1000", 25);
PW_GOAL_RATIO("BM_FindLastOfManyElements/elements:10000/iterations:20", "BM_QuerySelectorAll/elements:10000", 25);
PW_GOAL_RATIO("BM_FindNoMatch/elements:10000/iterations:20", "BM_QuerySelectorAll/elements:10000", 25);
PW_GOAL_RATIO("BM_DynamicIdsMatcher", "BM_DynamicIdsPcre2Direct", 1.3);
PW_GOAL_RATIO("BM_FiveBuildersOverElementNodes", "BM_ControlTypeSwitchFloor", 2);
PW_GOAL_RATIO("BM_FirefoxBuilder", "BM_FirefoxControlTypeFloor", 2);
// At least 0.7x the baseline's bytes a second: at most 1/0.7 of its time.
PW_GOAL_RATIO("BM_FileContainsText", "BM_MemmemWholeFile", 1.43);
