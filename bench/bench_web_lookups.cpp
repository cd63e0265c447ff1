// The XPath and CSS selector slices on a page of the real engine with 10 000 list items, 1 000
// of them known to the object tree, beside their baselines in this binary:
//   BM_EngineDocumentEvaluate (baseline): the engine's document.evaluate of "//li" as a client of
//     the engine takes elements: one evaluation (the ordered snapshot as an array), then the
//     10 000 elements' handles in one more round trip (the array's properties).
//   BM_EvaluateXPath: EvaluateXPath("//li") through the slice: one call of the page object's
//     XPath member (one round trip that names every element as its test object's chain), then
//     the conversion (each item's test object, made below the host's page node at the first call
//     and found again at the later ones).
//   BM_PageSideXPath (measured beside): the page object's member alone, without the conversion.
//   BM_PageSideCount (baseline) / BM_EvaluateCount: the same for "count(//li)" (a scalar,
//     returned as it came).
//   BM_EngineQuerySelectorAll (baseline): the engine's querySelectorAll("li") taken the same way
//     (the array of the 10 000 elements, then their handles).
//   BM_QuerySelectorAll: QuerySelectorAll("li") through the CSS selector slice: the page object's
//     QuerySelector member, then the same conversion as EvaluateXPath's.
//   BM_PageSideQuerySelectorAll (measured beside): the page object's member alone.
// Goals: EvaluateXPath and QuerySelectorAll at most 1.5x their engine baselines, count at most
// 1.2x. Every row makes the shared engine and page before its timing.
//
// Figures (8 cores, shared machine, medians of 5, wall time; the engine's work is the larger part
// of both sides, so CPU time, the host's alone, is no measure of the ratio):
//   before (load average 7-10): the baselines 211 and 214 ms; EvaluateXPath 4 333 ms (20.5x),
//     QuerySelectorAll 4 556 ms (21.3x), nearly all of it in the host: each found item's node was
//     looked for by comparing the identifiers of all 10 000 siblings, and the list above them was
//     brought up to date once per item; each item's answer was copied three times.
//   after (load average 7-11): the baselines 239 and 252 ms; EvaluateXPath 249 ms (1.04x),
//     QuerySelectorAll 306 ms (1.21x); the page object's members alone 243 and 206 ms. Of the
//     slice's time about 65 ms are the page's own (naming 10 000 elements and carrying their
//     texts), 80 ms the 1.8 MB answer on its way (2.7 MB before the list above the items was
//     written once), 60 ms reading it and 50 ms the conversion (an index by identifier finds each
//     node; a node is brought up to date once per change count of the document). Under a load
//     average of 17 the same rows read 330 and 453 ms against 680 ms (2.1x) and 516 ms (1.1x):
//     the engine's share moves with the machine's load. The slice's first call on the page makes
//     the 10 000 nodes: about 550 ms (2.2x) for that one call, in the first repetition's mean.
//
// The known nodes hang below a node of their own that answers the page object (the host's page
// node would read all 10 000 elements into the tree at its update); each one's object context
// names the identifier of one of the first 1 000 items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_files.h"
#include "core/automation/automation.h"
#include "core/automation/dispatch_helpers.h"
#include "core/host/invoke_expressions.h"
#include "browser/browser.h"
#include "browser/json_text.h"
#include "host/browsers/browsers.h"
#include "host/browsers/element_nodes.h"
#include "browser/page_side/dom_object.h"
#include "browser/page_side/helper_texts.h"
#include "host/tree/node_context.h"
#include "host/test_host.h"
#include "interfaces/pwPageSide_ids.h"
#include "interfaces/pwWebTesting.h"
#include "platform/automation/dispatch_thunks.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/strings.h"
#include "tests/support/module_library.h"
#include "web/lookups/node_selectors.h"
#include "web/navigation/node_facts.h"
#include "web/page/page_side.h"
#include "bench/support/bench_goals.h"
#include "tests/support/build_paths.h"

namespace {

using namespace pw;

constexpr int kItems = 10000;
constexpr int kKnown = 1000;

struct ListPage {
  std::filesystem::path file = pw::bench::BenchFile("lookups.html");
  host::TestHost host{[] {
    host::TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  std::shared_ptr<host::TestedBrowser> tested;
  web::test::ScopedModuleLibrary moduleLibrary;  // after the host, which starts the library list
  // The host's library of open-applications services (the CSS slice's interface) lies beside the
  // module's.
  ComPtr<ITypeLib> servicesLib = [] {
    std::string path = pw::test::ModuleTypeLibrary();
    path = path.substr(0, path.rfind('/') + 1) + "pwOpenAppServices.tlb";
    ComPtr<ITypeLib> lib;
    OleCheck(LoadTypeLib(Utf8ToWide(path), lib.Put()));
    TypeLibraries()->Add(lib.Get());
    return lib;
  }();
  ComPtr<IDispatch> document;
  ComPtr<host::TSysNode> holder;
  ComPtr<web::TpwEvaluateXPath> slice;
  ComPtr<web::TpwCssSelectorMethods> css;

  ListPage() {
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><body><ul>";
    for (int i = 0; i < kItems; ++i) out << "<li id='item" << i << "'>" << i << "</li>";
    out << "</ul></body></html>";
    out.close();
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
    document = host.Browsers().Document(*tested);
    holder = host.Sys().AddChild(u"Lookups", {});
    auto doc = document;
    auto context = MakeObject<host::TNodeObjectContext>([doc] { return doc; }, WideString(), u"page", OleVariant());
    holder->SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(context.Get()));
    // The known nodes: the identifiers of the first kKnown items.
    OleVariant all = PageSide(u"//li");
    for (std::int32_t i = 0; i < kKnown; ++i) {
      OleVariant item;
      OleCheck(SafeArrayGetElement(all.Get().parray, &i, item.Put()));
      const WideString id =
          DispGetPropertyByID(item.Get().pdispVal, dispids::IpwPageObject::kElementId, OleVariant()).AsString();
      auto node = holder->AddChild(u"ListItem", {OleVariant(id)});
      auto own = MakeObject<host::TNodeObjectContext>(nullptr, id, u"li", OleVariant());
      node->SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(own.Get()));
    }
    slice = MakeObject<web::TpwEvaluateXPath>();
    slice->AttachNode(static_cast<IpwSysNodeEx*>(holder.Get()));
    css = MakeObject<web::TpwCssSelectorMethods>(host.Manager());
    css->AttachNode(static_cast<IpwSysNodeEx*>(holder.Get()));
  }
  ~ListPage() { std::filesystem::remove(file); }

  OleVariant PageSide(const char16_t* expression) {
    const OleVariant args[] = {OleVariant(expression), OleVariant(false)};
    return DispInvokeId(document.Get(), dispids::IpwPageObject::kEvaluateXPath, u"EvaluateXPath", args,
                        DISPATCH_METHOD);
  }
  OleVariant PageSideCss(const char16_t* selector) {
    return web::page_side::QuerySelector(document.Get(), selector, false, u"QuerySelectorAll");
  }
  OleVariant ThroughCssSlice(const char16_t* selector) {
    BString text(selector);
    OleVariant result;
    OleCheck(css->QuerySelectorAll(text.Get(), result.Put()));
    return result;
  }
  OleVariant ThroughSlice(const char16_t* expression) {
    BString text(expression);
    OleVariant result;
    OleCheck(slice->EvaluateXPath(text.Get(), OleVariant(false).Get(), result.Put()));
    return result;
  }
};

ListPage& Page() {
  static ListPage page;  // one engine and page for every case
  return page;
}

// The engine's own answer of every element a search names, as a client of the engine takes
// elements: one evaluation of `search` (an expression whose value is an array of elements), then
// the array's properties, the handles of its elements, in one more round trip; the array let go.
void EngineElements(benchmark::State& state, const std::string& search) {
  Page();  // the shared engine and page are made before the timing
  browser::Page& page = *Page().tested->page;
  std::size_t handles = 0;
  for (auto _ : state) {
    const browser::RemoteValue array = page.Evaluate(search);
    const browser::Json properties = page.Conn().Call(
        "Runtime.getProperties", {{"objectId", array.ObjectId()}, {"ownProperties", true}}, page.SessionId());
    handles = 0;
    for (const auto& p : properties.value("result", browser::Json::array()))
      if (p.contains("value") && p["value"].contains("objectId") && p.value("name", std::string()) != "__proto__")
        ++handles;
    page.Release(array.ObjectId());
    if (handles != kItems) state.SkipWithError("not every item came back");
  }
}

void BM_EngineDocumentEvaluate(benchmark::State& state) {
  EngineElements(state,
                 "(() => { const r = document.evaluate('//li', document, null, "
                 "XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null); const a = new Array(r.snapshotLength); "
                 "for (let i = 0; i < a.length; ++i) a[i] = r.snapshotItem(i); return a; })()");
}
BENCHMARK(BM_EngineDocumentEvaluate)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EngineQuerySelectorAll(benchmark::State& state) {
  EngineElements(state, "Array.from(document.querySelectorAll('li'))");
}
BENCHMARK(BM_EngineQuerySelectorAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageSideXPath(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  for (auto _ : state) benchmark::DoNotOptimize(Page().PageSide(u"//li"));
}
BENCHMARK(BM_PageSideXPath)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EvaluateXPath(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  std::int64_t known = 0;
  for (auto _ : state) {
    OleVariant result = Page().ThroughSlice(u"//li");
    state.PauseTiming();
    known = 0;
    for (std::int32_t i = 0; i < kItems; ++i) {
      OleVariant item;
      SafeArrayGetElement(result.Get().parray, &i, item.Put());
      if (QueryAs<IpwSysNode>(item.Get().pdispVal)) ++known;
    }
    state.ResumeTiming();
  }
  state.counters["test_objects"] = static_cast<double>(known);
}
BENCHMARK(BM_EvaluateXPath)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageSideCount(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  for (auto _ : state) benchmark::DoNotOptimize(Page().PageSide(u"count(//li)"));
}
BENCHMARK(BM_PageSideCount)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_EvaluateCount(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  for (auto _ : state) benchmark::DoNotOptimize(Page().ThroughSlice(u"count(//li)"));
}
BENCHMARK(BM_EvaluateCount)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The number of elements of an array result.
std::int32_t Items(const OleVariant& result) {
  if (!(result.Get().vt & VT_ARRAY) || !result.Get().parray) return 0;
  std::int32_t lower = 0, upper = -1;
  SafeArrayGetLBound(result.Get().parray, 1, &lower);
  SafeArrayGetUBound(result.Get().parray, 1, &upper);
  return upper - lower + 1;
}

void BM_PageSideQuerySelectorAll(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  for (auto _ : state) {
    OleVariant result = Page().PageSideCss(u"li");
    if (Items(result) != kItems) state.SkipWithError("not every item came back");
  }
}
BENCHMARK(BM_PageSideQuerySelectorAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QuerySelectorAll(benchmark::State& state) {
  Page();  // the shared engine and page are made before the timing
  for (auto _ : state) {
    OleVariant result = Page().ThroughCssSlice(u"li");
    if (Items(result) != kItems) state.SkipWithError("not every item came back");
  }
}
BENCHMARK(BM_QuerySelectorAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- A large page through the host's own page node --------------------------------------------
//
// A page of about 48 000 elements as documentation sites have them: a table of contents of
// 17 000 links (li > a), 14 000 paragraphs in sections, 27 nested lists with a heading at the
// bottom, 20 headings in all; the XPath and CSS slices on the host's page node, as a script
// reaches them. Each timed call meets a freshly loaded document (the reload is not timed), so
// nothing of the page is known to the host beforehand.
//   BM_BigPageCount (baseline): the page object's XPath member for "count(//h1)": one evaluation.
//   BM_BigPageQuerySelectorAll: QuerySelectorAll("h1") through the slice, test objects and all.
//   BM_BigPageTextsInPage (baseline): the innerText of the first 2 000 links in one evaluation.
//   BM_BigPageTexts: QuerySelectorAll("#toc li:nth-child(-n+2000) > a") through the slice, then
//     each result's "innerText" read as a script reads it.
// The counter round_trips is the engine calls of one timed call.
//
// Figures, medians of 3 runs on a loaded 8-core machine (load average 7-12):
//   before the searches named their elements as test objects' chains (each element a handle,
//   its test object found by reading the levels above it, its text read from the element):
//     BigPageCount 1.13 ms; BigPageQuerySelectorAll 516 ms, 94 round trips (457x);
//     BigPageTextsInPage 5.07 ms; BigPageTexts 6 526 ms, 8 006 round trips (1 287x).
//   after: BigPageCount 1.09 ms; BigPageQuerySelectorAll 117 ms, 2 round trips (107x; about
//     100 ms of it the page's first layout, which carrying innerText asks for: 19 ms once the
//     page was laid out); BigPageTextsInPage 12.2 ms; BigPageTexts 494 ms, 2 round trips (40x;
//     the host making 2 000 element nodes, no engine call per element).

constexpr int kTocLinks = 17000;
constexpr int kParagraphs = 14000;
constexpr int kNesting = 27;

struct BigPage {
  std::filesystem::path file = pw::bench::BenchFile("big_page.html");
  std::shared_ptr<host::TestedBrowser> tested;  // a second page of the list page's host and engine
  ComPtr<web::TpwEvaluateXPath> xpath;
  ComPtr<web::TpwCssSelectorMethods> css;

  BigPage() {
    Page();  // the host, its engine and the services library the CSS slice reads
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><h1>Contents</h1><ul id='toc'>";
    for (int i = 0; i < kTocLinks; ++i) out << "<li><a href='#s" << i << "' class='toc'>Part " << i << "</a></li>";
    out << "</ul>";
    for (int i = 0; i < kParagraphs; ++i) {
      if (i % 1000 == 0) out << (i ? "</section>" : "") << "<section><h1>Section " << i / 1000 << "</h1>";
      out << "<p>Paragraph " << i << "</p>";
    }
    out << "</section><div id='deep'>";
    for (int i = 0; i < kNesting; ++i) out << "<ul><li>";
    out << "<h1>Deepest</h1>";
    for (int i = 0; i < kNesting; ++i) out << "</li></ul>";
    for (int i = 0; i < 4; ++i) out << "<h1>Tail " << i << "</h1>";
    out << "</div></body></html>";
    out.close();
    tested = Page().host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
    xpath = MakeObject<web::TpwEvaluateXPath>();
    xpath->AttachNode(static_cast<IpwSysNodeEx*>(tested->node.Get()));
    css = MakeObject<web::TpwCssSelectorMethods>(Page().host.Manager());
    css->AttachNode(static_cast<IpwSysNodeEx*>(tested->node.Get()));
  }
  ~BigPage() { std::filesystem::remove(file); }
  void Reload() { Page().host.Browsers().Navigate(*tested, "file://" + file.string()); }
  std::int64_t Calls() { return Page().host.Browsers().Engine().Conn().CallsSent(); }
  OleVariant QueryAll(const char16_t* selector) {
    BString text(selector);
    OleVariant result;
    OleCheck(css->QuerySelectorAll(text.Get(), result.Put()));
    return result;
  }
};

BigPage& Big() {
  static BigPage page;
  return page;
}

void BM_BigPageCount(benchmark::State& state) {
  Big();
  auto document = Page().host.Browsers().Document(*Big().tested);
  const OleVariant args[] = {OleVariant(u"count(//h1)"), OleVariant(false)};
  std::int64_t calls = 0;
  for (auto _ : state) {
    const auto before = Big().Calls();
    const OleVariant n =
        DispInvokeId(document.Get(), dispids::IpwPageObject::kEvaluateXPath, u"EvaluateXPath", args, DISPATCH_METHOD);
    calls = Big().Calls() - before;
    if (n.AsString() != u"20") state.SkipWithError("not 20 headings");
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}
BENCHMARK(BM_BigPageCount)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BigPageQuerySelectorAll(benchmark::State& state) {
  Big();
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Big().Reload();
    state.ResumeTiming();
    const auto before = Big().Calls();
    const OleVariant result = Big().QueryAll(u"h1");
    calls = Big().Calls() - before;
    if (Items(result) != 20) state.SkipWithError("not 20 headings");
    std::int32_t last = 19;
    OleVariant item;
    SafeArrayGetElement(result.Get().parray, &last, item.Put());
    if (!QueryAs<IpwSysNode>(item.Get().pdispVal)) state.SkipWithError("no test object");
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}
BENCHMARK(BM_BigPageQuerySelectorAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BigPageTextsInPage(benchmark::State& state) {
  Big();
  std::int64_t calls = 0;
  for (auto _ : state) {
    const auto before = Big().Calls();
    const auto texts = Big().tested->page->Evaluate(
        "JSON.stringify(Array.from(document.querySelectorAll('#toc li:nth-child(-n+2000) > a'), a => a.innerText))");
    calls = Big().Calls() - before;
    benchmark::DoNotOptimize(texts);
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}
BENCHMARK(BM_BigPageTextsInPage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BigPageTexts(benchmark::State& state) {
  Big();
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Big().Reload();
    state.ResumeTiming();
    const auto before = Big().Calls();
    const OleVariant result = Big().QueryAll(u"#toc li:nth-child(-n+2000) > a");
    const std::int32_t n = Items(result);
    if (n != 2000) state.SkipWithError("not 2000 links");
    for (std::int32_t i = 0; i < n; ++i) {
      OleVariant item;
      SafeArrayGetElement(result.Get().parray, &i, item.Put());
      if (DispGetProperty(item.Get().pdispVal, u"innerText", OleVariant()).AsString() != u"Part " + IntToWide(i)) {
        state.SkipWithError("a wrong text");
        break;
      }
    }
    calls = Big().Calls() - before;
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}
BENCHMARK(BM_BigPageTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Reading one member across the links of a page ---------------------------------------------
//
// Pages of 2 000 and 20 000 links (li > a, text "Part N"), each a page of the host's engine with
// its node; the timed calls read an unchanged page (each repetition reads what the last one read).
//   BM_LinkTextsInPage (baseline): the innerText of every link in one evaluation of the page.
//   BM_LinkTextsLoop: a script's loop `for (i = 0; i < doc.links.length; i++) t.push(doc.links[i]
//     .innerText)` as the script bridge makes its calls (a name look-up, then a property read, for
//     doc.links, its length, links[i] and innerText), on the host's document object.
//   BM_QuerySelectorAllTexts: QuerySelectorAll("a") through the CSS slice on the page's node,
//     then each test object's innerText as a script reads it. The first repetition makes the
//     20 000 elements' nodes; the others find them (the median is of a page searched before).
//   BM_PageSideQuerySelectorAllLinks (measured beside): the page object's CSS member alone.
// Every repetition first changes the document (untimed), so nothing read before holds.
// Goals: the loop at most 5x its baseline, QuerySelectorAll then the texts at most 3x. Medians of
// 15 repetitions (5 before the last figures below); the counter round_trips is the engine calls of
// one repetition.
//
// Figures (8 cores, shared machine, load average 10-12, medians of 5, wall time):
//   before (no collection kept, no prefetch): each turn of the loop read doc.links, looked up the
//     index's name, read the item and then its text, six round trips per link: LinkTextsLoop
//     6 340 ms, 12 003 round trips (2 000; baseline 4.68 ms: 1 355x) and 71 400 ms, 120 003
//     round trips (20 000; baseline 50.1 ms: 1 425x).
//   after: LinkTextsInPage 7.86 ms (2 000) and 51.5 ms (20 000); LinkTextsLoop 18.0 ms, 6 round
//     trips (2.3x) and 174 ms, 8 round trips (3.4x): met. Another run under a load average of 12
//     read 4.53 / 23.7 ms with windows of 32 doubled (5.2x at 2 000), hence windows of 64 that
//     grow fourfold. QuerySelectorAllTexts 154 ms, 1 round trip (2 000: 19.6x) and 1 473 ms, 2
//     round trips (20 000: 28.6x): NOT met. The page object's member alone takes 74-84 ms and
//     781-793 ms of it: in the page the found-elements helper takes about 500 ms for 20 000 links
//     (each link and its list item named as a test object's chain: identifier, type, index among
//     its siblings, eight text properties, the carried texts) against 52 ms for the 20 000 texts
//     alone, and its answer is 6.3 MB (the baseline's 0.2 MB) that the host reads (about 300 ms of
//     CPU); finding the 20 000 nodes and bringing them up to date takes the remaining 600 ms. A
//     search whose answer makes a test object of each element carries its chain; meeting 3x needs
//     test objects made on demand from an answer of identifiers and texts alone, a change of
//     what searches answer that is left to its own issue.
//   where the time goes (load average 7-12, medians of 5; rows measured beside): LinkTextsInPage
//     3.72 / 71.7 ms; QuerySelectorAllTexts 139 ms (37x) / 1 485 ms (20.7x); the page object's
//     member alone (PageSideQuerySelectorAllLinks) 76.9 / 950 ms, so the nodes' finding and
//     making and the reads take 62 / 535 ms; the found-elements helper alone (FoundHelperLinks,
//     in_page_ms) 28.7 / 305 ms in the page for an answer of 0.68 / 6.9 MB. The least answer a
//     search could give (the same identifiers, the texts carried): identifiers with both carried
//     texts as objects (PageSideIdsAndTextsLinks, 0.12 / 1.3 MB) 20.5 / 205 ms, already 5.5x /
//     2.9x before any test object is made; identifiers with innerText alone as a flat array
//     (PageSideIdsAndInnerTextLinks, 0.04 / 0.44 MB) 12.0 / 70.3 ms (3.2x / 1.0x; 10.2 ms, 2.8x,
//     in a run under a load average of 7); the two texts without identifiers
//     (PageSideTextsOnlyLinks) 11.7 / 126 ms. So at 2 000 links an answer that names the elements
//     is at the goal's edge before any test object is made (its round trip alone is about three
//     baselines), and at 20 000 the goal is reachable only by an answer that carries no more than
//     the identifier and innerText and leaves the host about 145 ms for 20 000 objects and reads
//     (7 us each): test objects made on demand from that answer, their chain asked for in one
//     round trip when a script reads FullName, Name or the tree.
//   after the answer of identifiers (load average 13-17, medians of 5): a search answers each
//     element by its identifier, its two texts (textContent once when it is innerText) and its
//     text properties that are not empty (an address after the document's), 0.09 / 0.93 MB; the
//     test objects stand apart from the tree until something needs their place (their chain is
//     asked for then). LinkTextsInPage 6.55 / 54.9 ms; QuerySelectorAllTexts 32.6 ms (5.0x) /
//     387 ms (7.0x), 1 round trip: still NOT met. The page object's member alone
//     (PageSideQuerySelectorAllLinks) 22.4 / 247 ms, already 3.4x / 4.5x; the helper in the page
//     (FoundHelperLinks, in_page_ms) 21 / 164 ms. The host's part (the conversion and 20 000 reads)
//     is 135 ms of CPU at 20 000 (under 7 us an element: the page object of each element, its test
//     object found or made apart, the reads); with a node apart not given the same properties
//     again, 8.7-13 ms and 159-179 ms of CPU for the whole row. Three later runs (load average
//     12-16): baselines 9.43 / 5.64 / 6.62 ms and 62.5 / 73.9 / 82.2 ms, the row 29.0 / 41.1 /
//     40.8 ms (3.1x / 7.3x / 6.2x) and 453 / 511 / 461 ms (7.2x / 6.9x / 5.6x). In the page, one evaluation timed per
//     part on the 20 000 links (3 rounds): the identifiers with innerText 36 ms, with both texts 38-40 ms, the
//     identifiers with the text properties the test objects answer without a call (id, className,
//     href, ...) 59 ms, all of it 122-160 ms, its JSON text 3-6 ms. The text properties are part
//     of the answer because a test object answers them without a round trip (the engine test
//     SearchesAnswerInOneRoundTripAndCarryWhatScriptsRead reads 3 000 results' id, className and
//     href at no cost), and reading them costs the page more than the texts: an answer that keeps
//     them is about 3x the baseline in the page alone, before it is sent, read and converted.
//   after the fragment links' shortcut (load average 13, medians of 5, rows interleaved at
//     random): the helper read each link's "href" property, which makes the whole address anew
//     (60 of its 180 ms at 20 000); a link whose attribute is a plain fragment ("#s1") of the
//     document's own address (no base elsewhere, the engine's own getter, none on the element)
//     now carries [fragment] from its attribute, and the text properties are read by name. The
//     helper in the page (FoundHelperLinks, in_page_ms) 10.9 / 104-108 ms (was 20 / 181);
//     the page object's member alone 23.2 / 210 ms; LinkTextsInPage 7.97 / 89.0 ms;
//     QuerySelectorAllTexts 32.3 ms (4.1x, was 4.4x) / 338 ms (3.8x, was 383 ms against 49.2,
//     7.8x, under a load average of 7), 126 ms of CPU (was 151-172): still NOT met. A second
//     run (load average 16): LinkTextsInPage 7.32 / 48.7 ms, QuerySelectorAllTexts 30.5 ms (4.2x)
//     / 281 ms (5.8x), the member alone 18.0 / 179 ms, the helper in the page 9.8 / 76.9 ms.
//   where the rest goes at 20 000 (parts timed alone in the engine, warm, no host): the
//     identifiers with the check that each element has a test object and the JSON 15-16 ms, the
//     check alone about 20 ms of a full pass, innerText 40-60 ms (the baseline's own work), the
//     text properties 25-40 ms; the answer is 0.93 MB against the baseline's 0.2 MB, about 40 ms
//     on its way. In the host (perf, 126 ms of CPU): ParseFoundElements about 40 ms (a JSON
//     document of 20 000 entries), the 20 000 test objects found or made apart with their
//     snapshots and properties about 60 ms, letting the last answer's objects go about 20 ms,
//     the reads the rest. The floor of an answer that names each element and carries what its
//     test object answers without a call: the baseline's texts, plus about 60 ms in the page,
//     40 ms on the way and 100 ms in the host at 20 000 (3.2x of a baseline of 90 ms, 5x of one
//     of 50 ms); 3x holds only where the machine's load makes the page's share the larger one.
//   after the fast JSON reader, the helper kept on the window and reading only the attributes an
//     element has, and reads in the host without copies (the earlier code's binary and this one in
//     turns, medians of 5, three rounds). On a quiet machine (load average 0.5-1.1):
//     QuerySelectorAllTexts at 2 000 links 22.7 / 32.3 / 29.1 ms (was 22.4 / 26.9 / 23.0) against
//     baselines of 4.11 / 4.22 / 4.16 ms: 5.5x / 7.7x / 7.0x (was 5.3x / 6.4x / 5.7x); at 20 000
//     254 / 246 / 227 ms (was 252 / 259 / 273) against 42.6 / 46.9 / 45.6 ms: 6.0x / 5.2x / 5.0x
//     (was 5.2x / 5.1x / 5.8x); the host's CPU 7.5 / 12.1 / 9.6 ms (was 7.6 / 11.6 / 6.9) and
//     68 / 83 / 69 ms (was 93 / 87 / 95). LinkTextsLoop 20.2 / 23.9 / 20.6 ms (4.9x / 5.7x / 5.0x;
//     was 18.1 / 20.5 / 20.4) and 186 / 176 / 179 ms (4.4x / 3.8x / 3.9x; was 186 / 214 / 189). On
//     a machine shared with two builds (load average 3.4-3.8) the same binaries read 18.7 / 18.1 /
//     24.1 ms against 29.5 / 29.8 / 46.9 at 2 000 and 213 / 357 / 315 ms against 307 / 352 / 297 at
//     20 000. Still NOT met: the host's part went down by a fifth at 20 000, the wall time hardly.
//     The answer's message (1.09 MB for 20 000 links) is read in about 1 ms (nlohmann took 15) and
//     the answer itself in 9 ms (was 19); in the page the helper's property reads had taken about
//     a third of its time. What is left is mostly the engine's: a string answer costs it about
//     45-70 ns a byte on its way out (a string of 0.93 MB kept in the page and only returned:
//     44 ms of 'a's, 68 ms of this answer's JSON, against 0.7 ms for 751 bytes; returned as a value
//     instead of a JSON text, 205 ms), so the answer's 0.93 MB cost 45-65 ms where the baseline's
//     0.2 MB cost about 10; the helper in the page about 65 ms at 20 000 (innerText, the
//     baseline's own work, about 40); the host about 70 ms of CPU (the answer's values made as
//     JSON values and freed, about 18 ms; the 20 000 test objects found, about 25 ms; the reads,
//     about 15 ms). An answer of identifiers and innerText alone would still cost the engine
//     0.44 MB on its way, twice the baseline's.
//   after long answers in chunks and answers column by column (the earlier code's binary and this
//     one in turns, medians of 5, three rounds, load average 1.8-2.1 of the benchmark's own
//     engine): the engine sends one message of 1 MB in about 65 ms and the same text in chunks of
//     50 000 characters asked for at once in about 16 (250 000 characters: 8 ms whole), so a
//     text answer of more than 262 144 characters comes in chunks of 49 152; the search's answer
//     names its elements column by column (identifiers as numbers, each textContent that is its
//     innerText not written, a fragment link's href as the bare fragment): 0.55 MB for 20 000
//     links (was 0.93), and a collection's prefetched items give their classes once (0.88 MB of
//     items and texts for 20 000 links became about 0.4). LinkTextsInPage 4.37 / 5.13 / 4.33 ms
//     and 44.0 / 44.5 / 43.0 ms; LinkTextsLoop 17.1 / 22.0 / 16.9 ms (3.9x / 4.3x / 3.9x; was
//     20.8 / 23.2 / 20.4) and 118 / 157 / 129 ms (2.7x / 3.5x / 3.0x; was 168 / 170 / 175): met;
//     QuerySelectorAllTexts 25.7 / 21.2 / 20.5 ms (5.9x / 4.1x / 4.7x; was 23.4 / 29.0 / 23.8)
//     and 195 / 195 / 190 ms (4.4x / 4.4x / 4.4x; was 231 / 235 / 218): NOT met. In the page the
//     search's helper takes 48-60 ms at 20 000 when timed alone (innerText, the baseline's own
//     work, 25-30 of it; the text properties about 14, the check that each element has a test
//     object about 10, the identifiers about 6), but 65-240 ms at its first call after the
//     document changed, the same work timed in the page itself (a second call at once: 55-90 ms);
//     the host about 60 ms of CPU (malloc and free about a third of its instructions). So an
//     answer that makes a test object of each element costs about 4x the baseline here, of which
//     the host's CPU alone is about 1.3x.
//   after long answers in batches (the earlier code's binary and this one in turns, medians of 5,
//     three rounds, load average 0.8-1.5): timed in steps, the search at 20 000 had been the page's
//     part (about 70-115 ms: the helper and its first call's layout, then 15 ms of chunks) and then
//     the host's (parse 8 ms, objects 2, test objects 24, letting the page objects go 8, reads 16),
//     one after the other. Now a search whose first 256 elements promise more than 262 144
//     characters names about 49 152 characters of them at a time: the first answer comes after
//     about 35 ms, the other batches are asked for at once, and the host makes each batch's test
//     objects while the page writes the next. The host is then the slower side (glibc's allocator
//     shared with the connection's thread: 6-8 ms a batch of 1 750 links, 2-3 ms under tcmalloc,
//     measured aside); the parser's entries made without initializer lists saved a fifth of its
//     instructions. LinkTextsInPage 4.49 / 3.79 / 6.92 ms and 47.8 / 73.1 / 43.9 ms;
//     QuerySelectorAllTexts at 20 000 links 130 / 132 / 185 ms (2.7x / 1.8x / 4.2x; the earlier
//     binary 201 / 204 / 234 ms against 65.2 / 46.1 / 43.4), and in another three rounds 152 / 142
//     / 127 ms (3.2x / 1.7x / 2.6x; earlier 158 / 202 / 163): met in most rounds, not in every one.
//     At 2 000 links (one answer, no batches) 30.4 / 26.9 / 31.5 ms against 4.49 / 3.79 / 6.92 (the
//     earlier binary 21.9 / 23.2 / 24.9 ms): NOT met, and some 3-5 ms slower in this process, where
//     the lookups page's search of 10 000 items now comes in batches that make their test objects
//     (with that page's search answered at once, 19.3-25.6 ms). What is left at 2 000 is the
//     page's: its helper about twice the baseline's work, the answer (55 000 characters) twice the
//     baseline's on its way.
//   after the page side answers a search's test objects itself (no page object made and let go
//     per element) and the carried texts kept in two slots of each snapshot (a textContent equal
//     to innerText kept once): the host's CPU a repetition (process CPU time, medians of 5, the
//     earlier binary and this one in turns, three rounds, load average 1.4-1.6) 18.5 / 15.6 / 11.7
//     -> 8.8 / 12.6 / 9.3 ms at 2 000 links and 104 / 103 / 107 -> 60 / 64 / 61 ms at 20 000; wall
//     at 20 000 131 / 175 / 170 -> 106 / 131 / 156 ms against 45-51 (2.4x / 2.5x / 3.6x). At 2 000
//     the wall did not move with it: 24.4 / 25.1 / 27.7 ms (earlier 27.4 / 26.6 / 19.5) against
//     3.6-4.0 ms, NOT met. Timed in steps in the page and the host (clocks checked equal within
//     0.1 ms), a steady repetition at 2 000 is: sending the call 0.4-0.8 ms, the CSS search 0.3,
//     the found-elements helper 4.9-6.5 (3.3-3.8 in a tight loop of the page alone, after 40
//     calls; 8-40 ms in its first five calls, which the PageSide rows make), the answer on its way
//     back 1.8-4.3 (1.1 for the same text read alone), the host's test objects 4.2-7.0, the reads
//     about 2.5: 15-22 ms a repetition in that run.
//   the allocator, measured aside (not adopted): a quarter of the host's CPU at 2 000 links is
//     glibc's allocator (perf, 600 repetitions: merging its free lists when a large block is freed
//     after thousands of small ones, then splitting them again; malloc_consolidate, unlink_chunk,
//     _int_malloc). The same code with the host's programs linked to the distribution's jemalloc,
//     in turns with the glibc binary, three rounds (load average 1.6-2.2): QuerySelectorAllTexts
//     at 2 000 links 29.5 / 27.8 / 27.7 -> 19.5 / 18.3 / 17.9 ms (CPU 11.2 / 12.5 / 14.5 -> 4.7 /
//     4.3 / 6.7 ms) against baselines of 7.9 / 4.2 / 4.8 ms: 2.5x / 4.4x / 3.7x, still not 3x in
//     every round; at 20 000 the CPU 86-107 -> 41-52 ms; QuerySelectorAllWidths 62-72 -> 56-59 ms
//     at 2 000 (CPU 26-29 -> 19-22). glibc's tunables (no fast bins, a fixed mmap threshold)
//     gained a tenth of that. Not adopted: the allocator serves every program of the host, and
//     bench_web's floor for the builders (ControlTypeSwitchFloor, a read that allocates its type's
//     text) became about twice as fast (15-21 -> 7-13 ms) while the builders, bound by the
//     reference counts' cache misses, stayed at 32-44 ms: their goal of 2x the floor would read
//     3.3-4.6x. Changing the allocator wants every benchmark's floor measured anew with it.
//   the loop's prefetch helper kept on the window (made at its first call, as the search's
//     found-elements helper is; before, its text was sent and made anew at each of the loop's
//     calls and ran unoptimised): the earlier binary and this one in turns, three rounds (load
//     average 0.9-1.5): LinkTextsLoop at 2 000 links 19.0 / 21.6 / 28.4 -> 24.2 / 11.0 / 12.6 ms
//     (baselines 7.31 / 4.36 / 4.54 ms: 3.3x / 2.5x / 2.8x; the earlier binary's 4.0x / 5.5x /
//     4.2x), at 20 000 205 / 184 / 201 -> 127 / 122 / 167 ms (2.6x / 1.3x / 3.4x). Three rounds
//     under a load average of 3.4-5.4: 25.9 / 28.2 / 27.0 -> 16.6 / 19.9 / 17.5 ms at 2 000.
//     QuerySelectorAllTexts did not move (2 000: 22.3 / 28.6 / 30.3 ms against 4.4-7.3, NOT met).
//     Its steady repetition at 2 000 (60 in one process, quiet machine, baseline 3.41 ms): 14.9
//     ms, the answer in the host after 7.7 ms (the helper about 4 ms of it in the page, the call
//     itself 0.7 ms, its 12 KB of helper text 0.3 ms), the test objects 4.7 ms, the reads 2.4 ms.
//     The host's part is bound by cache misses (perf: the pending nodes' table 13 % of the host's
//     samples, nearly all of it its first loads; the node's flag and the snapshot's reference
//     count most of the rest of FoundElementNode) and by about fifteen uncontended locks an
//     element; the loop's light page objects cost half as much as the search's test objects.
//     Timed a repetition at a time (twenty in one process, after the PageSide row; total / the
//     answer in the host / test objects / reads, ms): the first 43.1 / 14.7 / 25.0 / 3.5 (it makes
//     the 2 000 test objects), the next four 17.7-34.9 / 8.3-20.8 / 5.3-10.0 / 2.6-4.2, from the
//     tenth on 12.9-21.3 / 6.3-14.7 / 4.3-6.7 / 2.2-3.5 (medians 17.0 / 9.0 / 4.9 / 2.5). The row's
//     median of five falls among the early ones; most of the spread is the page's answer (the
//     helper itself 4-5 ms of it).
//   the nodes apart found by their identifier's number (a vector read in the order the search
//     answers; the table by text had cost a few cache misses a look-up, 16 % of the host's samples
//     in perf): the steady repetition at 2 000 (60 in one process, the earlier binary and this one
//     in turns, three rounds, load average 0.8-0.9) 17.1 / 17.5 / 17.9 -> 16.3 / 14.3 / 14.3 ms, the
//     host's CPU 7.7-8.2 -> 5.6-5.7 ms; in steps on the host's clock the test objects 4.9 -> 1.6-2.7
//     ms, the parse 1.1-1.8, the reads 1.3-1.8, the call 7-17 (the found-elements helper 4.4-12.5 of
//     it in the page; the rest the engine's way there and back, about 5 ms against 2.2 for the
//     baseline's shorter answer). As the row runs (five repetitions in a fresh process, after the
//     PageSide row), three rounds: 30.2 / 25.8 / 21.8 -> 24.1 / 21.6 / 24.4 ms against baselines of
//     4.4-7.8 ms: NOT met. In the same runs the page object's member alone
//     (BM_PageSideQuerySelectorAllLinks, no test objects, 2.7-4.5 ms of the host's CPU) took
//     19.7-27.9 ms: the page's one evaluation is 4-6x the baseline in these early repetitions, where
//     the helper takes 6-24 ms in the page (the engine's GC trace shows a scavenge of 1-2.7 ms in
//     most calls; called alone in a fresh page, its first calls take 31-44, 16-20, 7-10 ms) and the
//     host, its caches cold after the rows before, 8-13 ms (steady: 5). Batches at 2 000 (the
//     helper's answer in parts of 12 KB or 6 KB, each part's test objects made while the page writes
//     the next): 21.0 / 24.7 and 21.8 / 19.4 ms against 24.8 / 20.7 ms, and the 20 000 row 40 and 79
//     round trips instead of 11: not adopted. Measured in the page against one evaluation of the
//     same helper: innerText 2.3-5.5 ms of it (the baseline's own work), the test whether an element
//     has a test object 1.0-1.5, textContent, the text properties, the identifiers and the JSON
//     0.3-0.6 each. Tried, no gain, not adopted: that test reading each element's document once, or
//     asking the engine's contains and closest (slower); keeping a carried text the search answers
//     unchanged instead of making it anew. Through Runtime.evaluate (40 calls, medians): the
//     baseline 4.89 ms, the kept helper's answer 9.06 ms (7.77 ms without carrying it back), the
//     baseline's text twice over 5.66 ms.
//   the host's share, profiled (perf with DWARF stacks, 400 steady repetitions at 2 000 in one
//     process): the search's answer made into test objects 59 % of the host's samples (its parse
//     17-19 %, the nodes apart found again and given their texts 22 %), the 2 000 reads 23-26 %,
//     glibc's malloc and free about 28 % across them (a seventh of that its fastbins consolidated
//     when the parsed answer's large blocks are freed; fastbins turned off through the tunables: no
//     gain). A carried text is now moved out of its read rather than copied a second time, and a
//     node apart finds its own member's name once, not twice: the reads 26 -> 23 % of the samples;
//     the host's CPU, 100 steady repetitions, three rounds in turns, 6.07 / 6.12 / 6.78 -> 6.05 /
//     6.00 / 6.24 ms. The host's CPU for the same repetition moves between 4.6 and 14 ms within one
//     process, no page fault or system time among it; with the host and the engine on separate
//     cores (taskset, 6 and 2) it stays at 3.4-5.7 ms: the spread is the engine's threads working
//     beside the host, not the host's work. Timed apart (15 repetitions after the PageSide row): the
//     search 11.6-19.3 ms (median 15.4), the 2 000 reads 2.2-4.3 ms, the baseline 4.5 ms. As the row
//     runs, two rounds in turns: 27.5 / 28.6 -> 26.9 / 22.8 ms against baselines of 9.49 / 4.58 ms
//     (2.8x / 5.0x): NOT met.
//   the least a search could cost, measured beside (BM_NamedTextsFloor and BM_FoundAnswerFloor, at
//     the end of this file; three runs in fresh processes, load average 1.3; wall / host CPU / the
//     helper's time in the page, medians of 5): LinkTextsInPage 5.59 / 4.06 / 4.32 ms; the links
//     named by identifier with their innerText, least objects in the host, 8.54 / 7.73 / 5.41 ms
//     (1.3-1.9x; host CPU 1.0-1.4 ms, in the page 2.5-3.6 ms); the search's own found-elements
//     helper with the same least objects, its helper new to the page, 14.8 / 23.0 / 17.9 ms (host
//     CPU 1.3-1.8 ms, in the page 8.3-13.6 ms: 12-34 ms at its first call, 6-16 at its fifth);
//     QuerySelectorAllTexts 22.2 / 24.9 / 20.7 ms (host CPU 9.4-12.4 ms; its repetitions are the
//     helper's sixth to tenth calls, after the PageSide row). So the row is about half the
//     host's work (its test objects and their reads, 7-11 ms of CPU more than least objects), half
//     the page's: the found-elements helper takes 2-5x the least helper's time in the page in its
//     early calls, where the page's engine has not yet compiled what it runs for each element.
//     Timed in the page, ten calls each, each variant of the helper new to the page (temporary
//     variants, not kept): without the check that each element has a test object and without the
//     text properties 3.9-4.7 ms at the first call, 2.5-4.5 ms later, against 24-34 and 5-15 ms;
//     either one left out 5.4-11 ms at the first call. Those two, run by the page's script for each
//     element, are what the page runs slowly until they are compiled. The check in a loop of its
//     own and the text properties in another, or the check asked of the engine's contains where
//     no element below the body lies inside one the nodes leave out: no measurable change at the
//     machine's noise (a variant's median moved by 2-5 ms between two runs). A steady repetition's
//     host (300 in one process, perf): glibc's allocator about 28 % of its samples, mutexes about
//     11 % (some fifteen an element between the answer and the read), reference counts and type
//     checks about 9 %, the reads' name look-up in the type library 3 %. Meeting 3x at 2 000 wants
//     both halves cut: test objects that cost the host little more than the least objects, and a
//     search that leaves the check and the text properties out of its first answer. Running them
//     in a second call instead, sent at once, is not enough (a temporary row, three runs, after the
//     PageSide row): the least helper's identifiers and innerText answered first, the least objects
//     made while the page ran the found-elements helper without its texts on the same links, took
//     12.3 / 20.9 / 15.6 ms against baselines of 8.15 / 3.93 / 4.46 ms (1.5x / 5.3x / 3.5x; one
//     call after the other 17.0 / 20.6 / 18.9 ms; QuerySelectorAllTexts in the same runs 18.3 /
//     17.9 / 22.0 ms against 6.85 / 4.05 / 5.15): the least objects take the host too little time
//     to hide the page's check and text properties behind, whichever call runs them. Only a search
//     that does not run them for each element when it answers reaches 3x as the row runs.
//   that search, tried (a temporary change, not kept): the answer carried the text properties only
//     for elements whose nodes keep them as values; a test object apart read them at the first read
//     across the search's next elements (64, then eight times as many). Five runs of the rows in
//     fresh processes in turns with the code as it is (load average 1.5-1.9, medians of 5):
//     QuerySelectorAllTexts/2000 14.0-19.8 ms against baselines of 4.45-8.59 (1.8-3.7x), as it is
//     12.0-18.7 ms against 4.58-7.56 (1.6-3.9x); at 20 000 95.8-114 ms (1.7-2.3x) against 192-278
//     (2.7-4.7x). Timed inside (four runs, the page's and the host's clocks): the page's evaluation
//     4.0-4.6 ms against 6.7-10.3, the whole repetition 11.5-15.3 ms against 21.5-30.9; yet the rows
//     as they run moved no more than the noise at 2 000, while a loop over the results' href took 4
//     round trips and 3-4x the time (QuerySelectorAllHrefs below). The check asked of the body's
//     contains instead (after one query for any element below one the nodes leave out) took
//     217-232 ms at 20 000 against 95-137.
//   what the rows before it leave: QuerySelectorAllTexts/2000 right after
//     PageSideQuerySelectorAllLinks/20000 took 18.7-23.2 ms (host CPU 5.8-8.6 ms), without that row
//     before it 11.0-15.8 ms (3.2-5.4 ms) against the same baselines (4.3-8.2 ms); an hour later,
//     three runs each in turns (load average 0.8-1.5), 20.1-26.8 ms and 19.1-21.1 ms against 4.0-8.8.
//     Neither a collection of the engine's garbage, a trim of the host's heap nor two seconds' wait
//     before the row brought it back. The baseline runs first, before both.
//   what a search keeps on the page between searches (each found element's identifier,
//     textContent and text properties, dropped by the page's mutation records that name a change
//     that could alter them; its innerText read at every search): the found-elements helper timed
//     on the page by its own clock (the 2 000 links after a change of the body, three runs, medians
//     of calls 11-30) 6.9-11.2 ms before, 4.1-6.7 ms with it, where the baseline's evaluation took
//     4.4-6.2 ms; its second call 10.9-16.4 ms before, 3.6-7.5 ms with it. Five runs of the rows in
//     fresh processes in turns with the build before (load average 1.7-2.3, medians of 5):
//     PageSideQuerySelectorAllLinks 13.1-18.2 ms against 20.7-28.3 at 2 000, 86.8-136 ms against
//     129-182 at 20 000; QuerySelectorAllTexts/2000 15.9-25.9 ms against 21.7-30.6 (baselines
//     4.5-7.5 and 4.7-8.2: 3.2-5.0x against 3.3-5.3x), QuerySelectorAllTexts/20000 88.0-135 ms
//     against 124-171 (1.1-2.0x against 1.7-3.3x). Three more runs of the row with this build: its
//     repetitions after the first 10.2-25.2 ms (host CPU 5.6-10.6 ms), the medians 24.8 / 15.3 /
//     14.0 ms against 5.0 / 7.2 / 5.0 (5.0x, 2.1x, 2.8x): met in two runs of three, not in every run.
//     What is left at 2 000 is mostly the host's (a steady repetition, profiled: about 9 ms of CPU
//     a repetition, a third of it the C library's allocator, in the found-elements answer read into
//     one JSON value per element and the nodes apart given it; a quarter the reads).
//   with a search made again naming the helper its window keeps (not its 18 KB text: 2.3 KB a
//     call) and the answer of identifiers read without a JSON entry per element (its "href" apart):
//     timed inside, a steady repetition at 2 000 is the page's helper 2.8-7.6 ms (the baseline's
//     evaluation 2.5-4.7), the engine's call around it 1.2-7 ms more, reading the answer 1.0-1.9 ms,
//     the nodes apart 1.1-2.6 ms, the reads 1.9-3.9 ms; the host's CPU 5.4-7.5 ms (medians of 40
//     repetitions, two runs; about 9 before), its largest part
//     now the nodes' memory (a miss on each node's members for each read's name, on its snapshot
//     for each carried text). Three runs in fresh processes in turns with the build before (load
//     average 1.2-1.6, medians of 5): PageSideQuerySelectorAllLinks 11.0-16.0 ms against 12.2-19.5
//     and 76.7-86.9 ms against 107-113; QuerySelectorAllTexts 12.2-18.6 ms against 13.3-19.5
//     (baselines 4.6-15.4 and 4.8-4.9) and 79.4-89.1 ms against 87.3-120 (1.7-1.8x against
//     1.0-2.4x). Medians of repetitions 2-41 (two runs in turns): 9.88 / 13.24 ms against 13.29 /
//     15.16 (baselines 4.45 / 7.00 and 5.43 / 5.01: 2.2x / 1.9x against 2.5x / 3.0x). Still not
//     met in every run of five repetitions at 2 000: the engine's own time around the call moves
//     more between repetitions than all the host's work.
//   with every node's member of a name pointing to one shared copy of the name (a look-up no
//     longer misses the cache on each node's own copy), a carried text read under one lock of its
//     snapshot, and the answer of identifiers read into named elements from the SIMD reader's
//     values (no Json of the whole answer): the host's CPU in a steady repetition at 2 000 (300
//     repetitions in one process, the task clock of the host's thread, runs in turns) 5.6-6.6 ms
//     before, 4.9-5.4 ms with the shared names and the one lock, 3.5-4.6 ms with the answer read
//     so too. Timed per repetition, the engine's part (wall less the host's CPU) is longest in
//     each row's repetitions 2-3 (10-27 ms against 5-7 in repetitions 4-5; the page-side row too);
//     the engine's own trace of its collections showed one incremental collection in a whole run
//     (34 ms in 113 steps), so its cause is not found. The row's second repetition right after the
//     rows at 20 000 links took 22-47 ms, 15-19 ms with those rows left out, which its baseline
//     never met: the rows now run size by size, each size's baseline first. Ten runs in fresh
//     processes (load average 2.2-3.8, medians of 5): QuerySelectorAllTexts/2000 12.0-19.4 ms
//     against 4.1-9.9 (1.5-4.0x, median of the runs 2.6x, above 3x in three), /20000 72.1-120 ms
//     against 51.8-87.9 (0.8-2.3x); LinkTextsLoop 1.9-6.0x at 2 000 (above 5x in one run, against
//     a baseline of 4.1 ms) and 2.0-4.0x at 20 000. Eight runs in turns with the build before
//     (ratios at 2 000): 2.0-4.2x against 1.3-3.8x, the runs' medians 2.4x against 2.4x: the
//     host's two milliseconds are within what the engine's part moves from run to run. Not met at
//     2 000 in every run: where the baseline takes 4-5 ms, the row takes 12-19.
//   medians of 15 repetitions instead of 5: five runs of the rows' 15 repetitions in fresh
//     processes (the page-side row left out): QuerySelectorAllTexts/2000's first repetition makes
//     the test objects and the helper's first call (52-60 ms), the median of its repetitions 2-5
//     was 11.9-19.5 ms, of 6-15 8.6-13.2 ms; the baseline's 4.6-5.5 and 4.4-5.0 ms (its first
//     17.6-23.0). The median of the first five repetitions gave QuerySelectorAllTexts/2000
//     2.1-4.0x (above 3x in two runs) and LinkTextsLoop/2000 2.8-5.0x, the median of all fifteen of
//     the same repetitions 1.8-2.6x and 3.1-4.0x. Twenty runs of 15 repetitions in fresh processes
//     (load average 0.9-2.1; ten of them with the page object's class-and-name look-up made by
//     views): QuerySelectorAllTexts 7.3-13.5 ms against 4.1-8.4 at 2 000 (1.3-2.4x) and 68.5-113
//     ms against 51.0-93.3 at 20 000 (0.8-2.2x); LinkTextsLoop 12.4-20.9 ms (2.0-3.7x) and 123-202
//     ms (1.4-3.5x). Both goals met in every run. The look-up by views (no copy of the class name
//     and the name into a pair key per look-up) moved the loop row's host CPU no more than the
//     noise (6.2-6.7 ms a repetition before, 5.7-7.0 with it, 300 repetitions, three runs in turns).
//     Five more runs with names looked up in the type information without a lower-cased copy (load
//     average 1.3-1.8): QuerySelectorAllTexts 1.7-2.4x and 0.9-1.6x, LinkTextsLoop 2.1-3.5x and
//     2.1-3.8x; met in every run.
//   with values kept only as fresh_reads.h allows (50 ms from the sending, no other call since)
//     and the page's helpers in the engine's isolated world, one run at a load average of 1.5
//     (medians of 15): LinkTextsInPage 6.80 / 82.0 ms; LinkTextsLoop 17.4 ms (2.6x, 4 round
//     trips) / 192 ms (2.3x, 9): met; QuerySelectorAllTexts 13.3 ms (2.0x, 1 round trip) /
//     378 ms (4.6x, 23): NOT met at 20 000 links, where the texts the search carried are older
//     than 50 ms before the loop reaches most of them and each read across the results asks for
//     the next window. Under a load average of 15-20 the loop row had read 6.5-9.9x (24-34
//     round trips).
//   the reads across the results, timed in steps on the host's and the page's clocks (a
//     temporary build, 20 000 links, load average 1-2): of a window of about 3 400 links the
//     page's helper took 6-8 ms, its answer's way back 4-7 ms, and the way there 5-7 ms, nearly
//     all of it the engine taking the array of 3 400 identifiers as texts (about 2 us each); the
//     host took each window's values in 4-10 ms before it asked for the next. Now: the
//     identifiers go as runs of numbers ([first, count]; the way there about 1 ms); the made order
//     of the search's elements is looked up by the identifier's number (a table by text had cost
//     a tenth of the host's samples); the next two windows are asked for as soon as an answer
//     came, before it is read (taken only while no other call went to the engine since they were
//     sent, fresh_reads.h), so the page reads on while the host reads the answer and the script
//     takes the values; and the batches after a long search's first answer carry no texts (by the
//     time the loop reached them they were older than a read may be; the search took 55-68 ms,
//     now 40-50). Four rounds in turns with the build before (rows as the goal check runs them,
//     medians of 15, load average 0.9-2.0): QuerySelectorAllTexts/20000 215-265 ms against
//     baselines of 51.3-84.2 ms (3.1-4.8x) before; 136-192 ms (2.0-3.6x) with one window read
//     ahead; three rounds with two: 115-123 ms against 52.7-53.6 ms (2.1-2.3x), where the build
//     with one read 143-147 ms; at 2 000 links 9.6-11.2 ms (1.4-2.1x).

struct LinksPage {
  std::filesystem::path file;
  std::shared_ptr<host::TestedBrowser> tested;
  ComPtr<IDispatch> document;
  ComPtr<web::TpwCssSelectorMethods> css;

  explicit LinksPage(int links) {
    Page();  // the host, its engine and the services library the CSS slice reads
    file = pw::bench::BenchFile("links_" + std::to_string(links) + ".html");
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><ul id='toc'>";
    for (int i = 0; i < links; ++i) out << "<li><a href='#s" << i << "'>Part " << i << "</a></li>";
    out << "</ul></body></html>";
    out.close();
    tested = Page().host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
    document = Page().host.Browsers().Document(*tested);
    css = MakeObject<web::TpwCssSelectorMethods>(Page().host.Manager());
    css->AttachNode(static_cast<IpwSysNodeEx*>(tested->node.Get()));
  }
  ~LinksPage() { std::filesystem::remove(file); }
  std::int64_t Calls() { return Page().host.Browsers().Engine().Conn().CallsSent(); }
  // A change of the document (an attribute of the body): nothing read before it is answered
  // without asking the page again.
  void Touch() { tested->page->Evaluate("document.body.dataset.r = String(Math.random())"); }
};

LinksPage& Links(int links) {
  static LinksPage small(2000);
  static LinksPage large(20000);
  return links == 2000 ? small : large;
}

// A property read as the script bridge makes it: the name's DISPID, then a property get.
OleVariant BridgeRead(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  OleCheck(object->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  OleVariant result;
  OleCheck(object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr, nullptr));
  return result;
}

// A baseline: one member of every link read in one evaluation of the changed page.
void LinksInPage(benchmark::State& state, const char* member) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  const std::string expression = std::string("JSON.stringify(Array.from(document.links, a => a.") + member + "))";
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const auto before = page.Calls();
    const auto values = page.tested->page->Evaluate(expression);
    calls = page.Calls() - before;
    benchmark::DoNotOptimize(values);
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}

void BM_LinkTextsInPage(benchmark::State& state) { LinksInPage(state, "innerText"); }

void BM_LinkTextsLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  LinksPage& page = Links(n);
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const auto before = page.Calls();
    std::vector<WideString> texts;
    for (std::int32_t i = 0;; ++i) {
      auto links = VarToDispatch(BridgeRead(page.document.Get(), u"links").Get());
      if (i >= BridgeRead(links.Get(), u"length").AsInt()) break;
      const WideString index = IntToWide(i);
      auto link = VarToDispatch(BridgeRead(links.Get(), index.c_str()).Get());
      texts.push_back(BridgeRead(link.Get(), u"innerText").AsString());
    }
    calls = page.Calls() - before;
    if (static_cast<int>(texts.size()) != n || texts.back() != u"Part " + IntToWide(n - 1))
      state.SkipWithError("not every text came back");
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}

// QuerySelectorAll("a") through the CSS slice on the changed page, then one member of each test
// object read as a script reads it; `right` checks the value of link i.
void SearchThenRead(benchmark::State& state, const char16_t* member,
                    const std::function<bool(const OleVariant&, std::int32_t)>& right) {
  const int n = static_cast<int>(state.range(0));
  LinksPage& page = Links(n);
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const auto before = page.Calls();
    BString selector(u"a");
    OleVariant result;
    OleCheck(page.css->QuerySelectorAll(selector.Get(), result.Put()));
    const std::int32_t count = Items(result);
    if (count != n) state.SkipWithError("not every link came back");
    for (std::int32_t i = 0; i < count; ++i) {
      OleVariant item;
      SafeArrayGetElement(result.Get().parray, &i, item.Put());
      if (!right(BridgeRead(item.Get().pdispVal, member), i)) {
        state.SkipWithError("a wrong value");
        break;
      }
    }
    calls = page.Calls() - before;
  }
  state.counters["round_trips"] = static_cast<double>(calls);
}

void BM_QuerySelectorAllTexts(benchmark::State& state) {
  SearchThenRead(state, u"innerText",
                 [](const OleVariant& text, std::int32_t i) { return text.AsString() == u"Part " + IntToWide(i); });
}
// Measured beside: the page object's CSS member alone (the page names every link by its
// identifier and carries its texts and text properties; one round trip), without the test
// objects.
void BM_PageSideQuerySelectorAllLinks(benchmark::State& state) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    OleVariant result = web::page_side::QuerySelector(page.document.Get(), u"a", false, u"QuerySelectorAll");
    if (Items(result) != state.range(0)) state.SkipWithError("not every link came back");
  }
}

// The rows above run size by size, each size's baseline first: a row at 2 000 links is measured
// in an engine in the state its baseline was measured in, not one still paying (in its first
// repetitions) for what the rows at 20 000 links left, which its baseline never met. Each row has
// 15 repetitions: a row's first ones pay for its first calls (the first makes the test objects;
// the next four took about a third longer than the later ones in most runs, where the baseline's
// one evaluation is steady from its second), and the median of five was one of those.
const bool kLinkRowsRegistered = [] {
  for (const int links : {2000, 20000}) {
    for (const auto& [name, row] :
         {std::pair{"BM_LinkTextsInPage", &BM_LinkTextsInPage}, std::pair{"BM_LinkTextsLoop", &BM_LinkTextsLoop},
          std::pair{"BM_PageSideQuerySelectorAllLinks", &BM_PageSideQuerySelectorAllLinks},
          std::pair{"BM_QuerySelectorAllTexts", &BM_QuerySelectorAllTexts}})
      benchmark::RegisterBenchmark(name, row)
          ->Arg(links)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(15);
  }
  return true;
}();

// A text property a search carries, read from each of its results (on the same pages, after the
// rows above: the links' test objects stand apart):
//   BM_LinkHrefsInPage (baseline): the href of every link in one evaluation of the page.
//   BM_QuerySelectorAllHrefs: QuerySelectorAll("a") through the CSS slice, then each test object's
//     href as a script reads it: no round trip beyond the search's.
// Measured beside, no goal of its own (five runs in fresh processes, load average 2.1-3.0,
// medians of 5): LinkHrefsInPage 6.5-10.1 ms and 91.5-129 ms, QuerySelectorAllHrefs 15.7-20.9 ms
// (1 round trip) and 122-173 ms (11). With the text properties left out of the answer and read
// across the results at the first read instead (a temporary change, not kept; three of those runs
// in turns): 48.5-61.1 ms (4 round trips) and 379-483 ms (16).
void BM_LinkHrefsInPage(benchmark::State& state) { LinksInPage(state, "href"); }
BENCHMARK(BM_LinkHrefsInPage)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_QuerySelectorAllHrefs(benchmark::State& state) {
  SearchThenRead(state, u"href", [](const OleVariant& href, std::int32_t i) {
    return href.AsString().ends_with(u"#s" + IntToWide(i));
  });
}
BENCHMARK(BM_QuerySelectorAllHrefs)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// A member a search does not carry, read across its results (on the same pages, after the rows
// above, so the links' test objects are placed):
//   BM_LinkWidthsInPage (baseline): the offsetWidth of every link in one evaluation of the page.
//   BM_QuerySelectorAllWidths: QuerySelectorAll("a") through the CSS slice, then each test
//     object's offsetWidth as a script reads it: each read of a plain value brings the same
//     member of the search's next elements (windows of 64, eight times as large while the loop
//     goes on), where it was one round trip a link.
// Figures (8 cores, load average 1.3, medians of 5, two runs): before, 2 001 round trips at 2 000
// links (1.6-1.9 s; the first loop of a search 4 004, 8.8 s, its objects placed one by one); now
// BM_LinkWidthsInPage 3.5 / 3.7 ms and 29 / 37 ms, BM_QuerySelectorAllWidths 74 / 80 ms, 4 round
// trips (2 000) and 490 / 502 ms, 16 (20 000); the first loop of a search 41 round trips, 0.54 s
// (2 000). The host's CPU is now most of it (33-35 ms at 2 000: about 16 us a read through the
// test object's members, its slices asked first, then its element members).
void BM_LinkWidthsInPage(benchmark::State& state) { LinksInPage(state, "offsetWidth"); }
BENCHMARK(BM_LinkWidthsInPage)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_QuerySelectorAllWidths(benchmark::State& state) {
  SearchThenRead(state, u"offsetWidth", [](const OleVariant& width, std::int32_t) { return width.AsInt() > 0; });
}
BENCHMARK(BM_QuerySelectorAllWidths)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

// Measured beside: the least a search answer that makes its test objects on demand would carry,
// in one evaluation of the page: each link's identifier (given as the page side gives it, kept in
// the window's maps) with its "innerText" and "textContent", as JSON, then that text parsed by the
// host. No node is found or made.
void BM_PageSideIdsAndTextsLinks(benchmark::State& state) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  static const std::string expression = R"((() => {
  const w = window;
  if (!w.__pwIds) { w.__pwIds = new WeakMap(); w.__pwNextId = 0; w.__pwById = new Map(); }
  const idOf = (e) => {
    let id = w.__pwIds.get(e);
    if (id === undefined) { id = 'pw' + (++w.__pwNextId); w.__pwIds.set(e, id); w.__pwById.set(id, new WeakRef(e)); }
    return id;
  };
  const found = [];
  for (const e of document.querySelectorAll('a')) found.push([idOf(e), {innerText: e.innerText, textContent: e.textContent}]);
  return JSON.stringify({changes: w.__pwChanges, found});
})())";
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const std::string text = page.tested->page->Evaluate(expression).object.value("value", std::string());
    const browser::Json parsed = browser::Json::parse(text, nullptr, false);
    if (!parsed.is_object() ||
        parsed.value("found", browser::Json::array()).size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("not every link came back");
    state.counters["answer_bytes"] = static_cast<double>(text.size());
  }
}
BENCHMARK(BM_PageSideIdsAndTextsLinks)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// Measured beside: the least of all, each link's identifier and its "innerText" alone (what the
// timed loop reads), as one flat JSON array [id, text, id, text, ...], parsed by the host.
void BM_PageSideIdsAndInnerTextLinks(benchmark::State& state) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  static const std::string expression = R"((() => {
  const w = window;
  if (!w.__pwIds) { w.__pwIds = new WeakMap(); w.__pwNextId = 0; w.__pwById = new Map(); }
  const found = [];
  for (const e of document.links) {
    let id = w.__pwIds.get(e);
    if (id === undefined) { id = 'pw' + (++w.__pwNextId); w.__pwIds.set(e, id); w.__pwById.set(id, new WeakRef(e)); }
    found.push(id, e.innerText);
  }
  return JSON.stringify(found);
})())";
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const std::string text = page.tested->page->Evaluate(expression).object.value("value", std::string());
    const browser::Json parsed = browser::Json::parse(text, nullptr, false);
    if (parsed.size() != 2 * static_cast<std::size_t>(state.range(0))) state.SkipWithError("not every link came back");
    state.counters["answer_bytes"] = static_cast<double>(text.size());
  }
}
BENCHMARK(BM_PageSideIdsAndInnerTextLinks)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// Measured beside: the same evaluation with the texts alone (no identifier given): the share of
// giving 20 000 elements their identifiers.
void BM_PageSideTextsOnlyLinks(benchmark::State& state) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  static const std::string expression =
      "JSON.stringify(Array.from(document.querySelectorAll('a'), e => ({innerText: e.innerText, textContent: "
      "e.textContent})))";
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const std::string text = page.tested->page->Evaluate(expression).object.value("value", std::string());
    const browser::Json parsed = browser::Json::parse(text, nullptr, false);
    if (parsed.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("not every link came back");
  }
}
BENCHMARK(BM_PageSideTextsOnlyLinks)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// Measured beside: where the page object's CSS member spends its time. The host's found-elements
// helper (each link named by its identifier, its texts and text properties carried) called in the page on
// the links; the counter in_page_ms is its own time as the page's clock reads it (the row's time
// is more than the member's: the answer is written into a second JSON text beside that figure).
// The helper is asked for every link at once (from the first, as many as there are), as a
// long list's batches ask it: called with the list alone, it would name only a first batch of the
// 20 000 links and keep the list for the rest.
void BM_FoundHelperLinks(benchmark::State& state) {
  LinksPage& page = Links(static_cast<int>(state.range(0)));
  const std::string expression =
      "(() => { const l = Array.from(document.querySelectorAll('a')); const t = "
      "performance.now(); const r = (" +
      host::FoundElementsHelper() +
      ").call(document, l, 0, undefined, l.length); return JSON.stringify([performance.now() - t, r]); })()";
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const std::string text = page.tested->page->Evaluate(expression).object.value("value", std::string());
    const browser::Json parsed = browser::Json::parse(text, nullptr, false);
    if (!parsed.is_array() || parsed.size() != 2 || !parsed.at(1).is_string()) {
      state.SkipWithError("the helper did not answer");
      break;
    }
    const browser::Json found = browser::Json::parse(parsed.at(1).get<std::string>(), nullptr, false);
    if (found.value("ids", browser::Json::array()).size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("not every link came back");
    state.counters["in_page_ms"] = parsed.at(0).get<double>();
    state.counters["answer_bytes"] = static_cast<double>(parsed.at(1).get<std::string>().size());
  }
}
BENCHMARK(BM_FoundHelperLinks)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// Measured beside: what a search that names its links costs at least, with the host's test
// objects left out. One evaluation of a function kept on the page's window answers, as columns of
// one JSON text, each link's identifier (as the page side gives it, written as a number) and its
// innerText; the host parses the text, keeps one least object per identifier (made at the first
// repetition, found again by its number at the later ones) holding its text, hands the objects
// over in an array and reads each one's innerText as a script reads it. The counter in_page_ms is
// the function's own time as the page's clock reads it.
//   BM_NamedTextsFloor: that function.
//   BM_FoundAnswerFloor: the search's own found-elements helper in its place (each link also
//     checked for a test object, its textContent and text properties carried), the same least
//     objects. Its helper is new to the page: the row's repetitions are its first calls.
// At 2 000 links only: one answer of 20 000 would come in one message, not in the search's
// chunks, and measure the message.
namespace {

// The least object a search's element could be: its carried innerText, read by name.
class TLeastElement final : public Implements<ComObject, IDispatch> {
 public:
  WideString text;
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (count != 1 || !names || !ids || !SameTextIgnoringCase(names[0], u"innerText")) return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantClear(result);
      *result = OleVariant(text).Detach();
    }
    return S_OK;
  }
};

// `helper` (a function kept on the window under `key`, called on the document with the links, from
// the first, as many as there are) answers the columns "ids" and "inner"; the least objects of its
// answer, then each one's text.
void LeastObjectsOf(benchmark::State& state, const std::string& helper, const char* key) {
  const int n = static_cast<int>(state.range(0));
  LinksPage& page = Links(n);
  const std::string expression = "(() => { const h = " + browser::page_side::KeptCall(helper, key) +
                                 "; const l = Array.from(document.querySelectorAll('a')), t = performance.now(); "
                                 "const r = h.call(document, l, 0, undefined, l.length); "
                                 "window.__pwBenchInPage = performance.now() - t; return r; })()";
  std::vector<ComPtr<TLeastElement>> byNumber;
  for (auto _ : state) {
    state.PauseTiming();
    page.Touch();
    state.ResumeTiming();
    const std::string text = page.tested->page->Evaluate(expression).object.value("value", std::string());
    state.PauseTiming();
    state.counters["in_page_ms"] = page.tested->page->Evaluate("window.__pwBenchInPage").object.value("value", 0.0);
    state.ResumeTiming();
    const browser::Json answer = browser::ParseJsonText(text, browser::kJsonRefused);
    const auto column = [&](const char* name) -> const browser::Json& {
      static const browser::Json none;
      if (!answer.is_object()) return none;
      const auto it = answer.find(name);
      return it == answer.end() ? none : *it;
    };
    const browser::Json& ids = column("ids");
    const browser::Json& inner = column("inner");
    if (!ids.is_array() || !inner.is_array() || ids.size() != static_cast<std::size_t>(n) ||
        inner.size() != ids.size()) {
      state.SkipWithError("the page did not name every link");
      break;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(n));
    VARIANT* items = nullptr;
    OleCheck(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::size_t number = ids[i].get<std::size_t>();
      if (number >= byNumber.size()) byNumber.resize(number + 1);
      if (!byNumber[number]) byNumber[number] = MakeObject<TLeastElement>();
      byNumber[number]->text = Utf8ToWide(inner[i].get_ref<const std::string&>());
      items[i].vt = VT_DISPATCH;
      items[i].pdispVal = static_cast<IDispatch*>(byNumber[number].Get());
      items[i].pdispVal->AddRef();
    }
    SafeArrayUnaccessData(array);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = array;
    const OleVariant result = OleVariant::Attach(v);
    for (std::int32_t i = 0; i < n; ++i) {
      OleVariant item;
      SafeArrayGetElement(result.Get().parray, &i, item.Put());
      if (BridgeRead(item.Get().pdispVal, u"innerText").AsString() != u"Part " + IntToWide(i)) {
        state.SkipWithError("a wrong value");
        break;
      }
    }
  }
}

}  // namespace

void BM_NamedTextsFloor(benchmark::State& state) {
  static const std::string helper = R"(function(list) {
  const w = window;
  if (!w.__pwIds) { w.__pwIds = new WeakMap(); w.__pwNextId = 0; w.__pwById = new Map(); }
  const ids = new Array(list.length), inner = new Array(list.length);
  for (let i = 0; i < list.length; ++i) {
    const e = list[i];
    let id = w.__pwIds.get(e);
    if (id === undefined) { id = 'pw' + (++w.__pwNextId); w.__pwIds.set(e, id); w.__pwById.set(id, new WeakRef(e)); }
    ids[i] = +id.slice(2);
    inner[i] = e.innerText;
  }
  return JSON.stringify({ids, inner});
})";
  LeastObjectsOf(state, helper, "__pwBenchNamedTexts");
}
BENCHMARK(BM_NamedTextsFloor)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_FoundAnswerFloor(benchmark::State& state) {
  LeastObjectsOf(state, host::FoundElementsHelper(), "__pwBenchFoundAnswer");
}
BENCHMARK(BM_FoundAnswerFloor)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_EvaluateXPath/iterations:5", "BM_EngineDocumentEvaluate/iterations:5", 1.5);
PW_GOAL_RATIO("BM_QuerySelectorAll/iterations:5", "BM_EngineQuerySelectorAll/iterations:5", 1.5);
PW_GOAL_RATIO("BM_EvaluateCount/iterations:50", "BM_PageSideCount/iterations:50", 1.2);
PW_GOAL_RATIO("BM_LinkTextsLoop/2000/iterations:1/repeats:15", "BM_LinkTextsInPage/2000/iterations:1/repeats:15", 5);
PW_GOAL_RATIO("BM_QuerySelectorAllTexts/2000/iterations:1/repeats:15",
              "BM_LinkTextsInPage/2000/iterations:1/repeats:15", 3);
PW_GOAL_RATIO("BM_LinkTextsLoop/20000/iterations:1/repeats:15", "BM_LinkTextsInPage/20000/iterations:1/repeats:15", 5);
PW_GOAL_RATIO("BM_QuerySelectorAllTexts/20000/iterations:1/repeats:15",
              "BM_LinkTextsInPage/20000/iterations:1/repeats:15", 3);
