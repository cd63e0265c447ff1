// Item texts of a list through the host's DOM objects on the real engine, each measure beside
// its baseline in this binary:
//   BM_OneTextRead (baseline) vs BM_FindLastOfManyItems: the last of 10 000 options' text read by
//     one evaluation, against finding it as the select controls do (LineCount, then LineText of
//     each item in order until the text matches). The counter round_trips is the number of
//     protocol calls per search: a few (the count, one read of all texts), never one per item.
//     Goal: round_trips <= 3 and the search at most 50x the one read (it moves 10 000 texts).
//   BM_FullPageCapture (baseline) vs BM_StitchedPagePicture: a 1280 x 20000 page as one full-page
//     capture of the engine decoded into the bitmap layer (the viewport made as large as the page
//     and the page settled in it), against the whole-page picture made of viewport shots (scrolled
//     through the page's window, the windows brought up to date as the slice does: the page
//     settled; taken through the test host's windows manager, decoded and stitched). Goal: at most
//     2x.
//   BM_PagePictureThroughTheSlice: PagePicture() of the same page as a script calls it, through
//     the whole-page picture slice on the host's page node (its metrics, window activation, the
//     stitching and the picture object); the 500 ms pause is answered by the bench's clock. Its
//     baseline is BM_FullPageCapture. Goal: at most 2x.
//   BM_ViewportShotsFloor (measured beside): the 25 viewport shots alone (scrolled, captured as
//     PNG, not decoded): what the engine itself spends on any picture stitched of viewport shots.
//
// Figures (8 cores, medians of 5): while the engine paced its frames, each capture of the
// viewport waited about 55 ms for the next frame (scrolled or not, PNG or fast encoding alike):
// the full capture 704 ms, the viewport shots alone 1 438 ms (2.04x), the stitched picture
// 1 745 ms, the slice 1 721 ms (2.44x) at load 11-13; 645, 1 512, 1 963 and 1 799 ms (2.79x) at
// load 5-7. The engine is started without frame pacing now (a static or animated page idles at
// the same CPU either way): the full capture 659 ms, the shots 799 ms, the stitched picture
// 1 243 ms, the slice 1 216 ms (1.85x). The slice's own part is the 25 decodings (as many pixels
// as the full capture's one) and the stitching. Since each tile waits until the page has painted
// its scroll (two frames; the full capture likewise after the viewport grew), on a machine shared
// at load 4-10, medians of 3 runs interleaved with the code before: the full capture 2 639 ms
// (2 591 before), the shots 2 682 (2 177), the stitched picture 4 558 (4 357), the slice
// 4 983 ms (4 212), 1.89x (1.63x): about 30 ms a tile.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_files.h"
#include "browser/browser.h"
#include "browser/page_side/dom_object.h"
#include "platform/automation/dispatch.h"
#include "graphics/png.h"
#include "host/browsers/window_pictures.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "web/controls/page_picture.h"
#include "web/controls/page_picture_method.h"
#include "openapps/picture/picture.h"
#include "platform/kernel/clock.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/module_library.h"
#include "tests/support/stub_node_objects.h"
#include "bench/support/bench_goals.h"

#include <chrono>

#include <filesystem>
#include <fstream>

namespace {

using namespace pw;
using namespace pw::browser;

constexpr int kItems = 10000;

struct ListPage {
  std::unique_ptr<Browser> browser = Browser::Launch();
  std::shared_ptr<Page> page = browser->Pages().front();
  ListPage() {
    page->Evaluate(
        "(() => { const s = document.createElement('select'); s.id = 'many'; s.size = 10;"
        "for (let i = 0; i < " +
        std::to_string(kItems) + "; ++i) s.add(new Option('item ' + i)); document.body.appendChild(s); })()");
  }
  ~ListPage() { browser->Close(); }
};

OleVariant Read(IDispatch* object, const char16_t* name, std::vector<OleVariant> args = {}) {
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->Ptr());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
  VARIANT result;
  VariantInit(&result);
  object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  return OleVariant::Attach(result);
}

void BM_OneTextRead(benchmark::State& state) {
  ListPage list;
  const std::string expression = "document.getElementById('many').options[" + std::to_string(kItems - 1) + "].text";
  for (auto _ : state) benchmark::DoNotOptimize(list.page->Evaluate(expression));
}
BENCHMARK(BM_OneTextRead)->Unit(benchmark::kMicrosecond);

void BM_FindLastOfManyItems(benchmark::State& state) {
  ListPage list;
  auto names = std::make_shared<browser::page_side::DomNames>();
  auto document = browser::page_side::DocumentObject(list.page, names);
  OleVariant select = Read(document.Get(), u"getElementById", {OleVariant(u"many")});
  IDispatch* object = select.Ptr()->pdispVal;
  const WideString wanted = u"item " + Utf8ToWide(std::to_string(kItems - 1));
  std::int64_t calls = 0, searches = 0;
  for (auto _ : state) {
    const auto before = list.browser->Conn().CallsSent();
    // A fresh object per search: nothing kept from the previous one.
    OleVariant fresh = Read(document.Get(), u"getElementById", {OleVariant(u"many")});
    const std::int32_t count = Read(fresh.Ptr()->pdispVal, u"LineCount").Ptr()->lVal;
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < count && found < 0; ++i) {
      OleVariant text = Read(fresh.Ptr()->pdispVal, u"LineText", {OleVariant(i)});
      if (text.Ptr()->vt == VT_BSTR && BstrView(text.Ptr()->bstrVal) == wanted) found = i;
    }
    if (found != kItems - 1) state.SkipWithError("the last item was not found");
    calls += list.browser->Conn().CallsSent() - before - 1;  // the element look-up is not the search's
    ++searches;
  }
  (void)object;
  state.counters["round_trips"] = searches ? static_cast<double>(calls) / static_cast<double>(searches) : 0;
}
BENCHMARK(BM_FindLastOfManyItems)->Unit(benchmark::kMillisecond);

using web::test::TPageNative;

struct TallPage {
  std::filesystem::path file = pw::bench::BenchFile("tall_page.html");
  host::TestHost host{[] {
    host::TestHostOptions options;
    options.interactive = false;
    return options;
  }()};
  std::shared_ptr<host::TestedBrowser> tested;
  TallPage() {
    std::ofstream out(file);
    out << "<!DOCTYPE html><html><head><style>html,body{margin:0}body{width:1280px}"
           "div{height:400px}p{margin:0;padding:20px}</style></head><body>";
    const char* colours[] = {"#c0392b", "#2980b9", "#27ae60", "#f1c40f", "#8e44ad"};
    for (int i = 0; i < 50; ++i)
      out << "<div style='background:" << colours[i % 5] << "'><p>Band " << i << "</p></div>";
    out << "</body></html>";
    out.close();
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
  }
  ~TallPage() { std::filesystem::remove(file); }
};

void BM_FullPageCapture(benchmark::State& state) {
  TallPage page;
  for (auto _ : state) {
    const std::string png = page.tested->page->Screenshot(std::nullopt, true);
    auto bitmap =
        graphics::ReadPng(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_FullPageCapture)->Unit(benchmark::kMillisecond);

// The engine's own cost of the viewport shots a stitched picture of the page takes: the page
// scrolled to each tile (25 of 800 pixels) and the viewport captured as PNG, nothing decoded.
void BM_ViewportShotsFloor(benchmark::State& state) {
  TallPage page;
  browser::Page& p = *page.tested->page;
  const auto height = static_cast<std::int32_t>(p.Evaluate("window.innerHeight").object.value("value", 0));
  if (height <= 0) {
    state.SkipWithError("no viewport");
    return;
  }
  std::int64_t shots = 0;
  for (auto _ : state) {
    shots = 0;
    for (std::int32_t y = 0; y < 20000; y += height, ++shots) {
      p.Evaluate("window.scrollTo(0, " + std::to_string(y) + ")");
      benchmark::DoNotOptimize(p.Screenshot());
    }
  }
  state.counters["shots"] = static_cast<double>(shots);
}
BENCHMARK(BM_ViewportShotsFloor)->Unit(benchmark::kMillisecond);

void BM_StitchedPagePicture(benchmark::State& state) {
  TallPage page;
  auto native = MakeObject<TPageNative>(page.host.Browsers().Document(*page.tested));
  const auto size = [&](const char* expression) {
    return static_cast<std::int32_t>(page.tested->page->Evaluate(expression).object.value("value", 0));
  };
  const TRect view{0, 0, size("window.innerWidth"), size("window.innerHeight")};
  ComPtr<IDispatch> target;
  web::TpwPageMetrics metrics;
  if (!web::GetFirefoxPageMetrics(native.Get(), view, view, target, metrics)) {
    state.SkipWithError("no page metrics");
    return;
  }
  const auto window = static_cast<std::int32_t>(page.tested->window);
  for (auto _ : state) {
    auto bitmap = web::StitchPagePicture(
        metrics, -1, -1, -1, -1,
        [&](std::int32_t x, std::int32_t y) { web::ScrollPageAndUpdate(target.Get(), &page.host.Windows(), x, y); },
        [&] {
          std::int32_t handle = 0;
          page.host.Windows().GetWindowPicture(window, 0, &handle);
          graphics::Bitmap shot;
          if (auto pixels = BitmapPixels(handle)) shot = *pixels;
          DeleteObject(handle);
          return shot;
        });
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_StitchedPagePicture)->Unit(benchmark::kMillisecond);

void BM_PagePictureThroughTheSlice(benchmark::State& state) {
  TallPage page;
  web::test::ScopedModuleLibrary library;
  const auto size = [&](const char* expression) {
    return static_cast<std::int32_t>(page.tested->page->Evaluate(expression).object.value("value", 0));
  };
  // The page's window as the host's window node above the page node, its rectangles the viewport's.
  const auto window = static_cast<std::int32_t>(page.tested->window);
  const TRect view{0, 0, size("window.innerWidth"), size("window.innerHeight")};
  page.host.Windows().SetWindowRects(window, view, view);
  auto windowNode = page.tested->node->Parent()->AddChild(u"Window", {OleVariant(u"Chrome_WidgetWin_1")});
  windowNode->SetWindowHandle(window);
  auto slice = MakeObject<web::TpwWebPagePictureMethod>(page.host.Manager());
  if (Failed(slice->AttachNode(static_cast<IpwSysNodeEx*>(page.tested->node.Get())))) {
    state.SkipWithError("the slice did not attach");
    return;
  }
  test::SteppingClock clock;  // the pause before the shots passes at once
  ScopedClock scoped(clock);
  const OleVariant missing;
  for (auto _ : state) {
    ComPtr<IDispatch> picture;
    const HRESULT hr = slice->PagePicture(missing.Get(), missing.Get(), missing.Get(), missing.Get(), picture.Put());
    state.PauseTiming();
    // The picture is the whole page (read outside the timed part).
    auto p = QueryAs<IpwPicture>(picture.Get());
    std::int32_t handle = 0;
    std::shared_ptr<graphics::Bitmap> pixels;
    if (Succeeded(hr) && p && Succeeded(p->get_Handle(&handle))) pixels = BitmapPixels(handle);
    if (!pixels || pixels->width() != 1280 || pixels->height() != 20000) {
      state.SkipWithError("the slice gave no picture of the whole page");
      state.ResumeTiming();
      break;
    }
    picture = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PagePictureThroughTheSlice)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_FindLastOfManyItems", "BM_OneTextRead", 50);
PW_GOAL_COUNTER("BM_FindLastOfManyItems", "round_trips", 3);
PW_GOAL_RATIO("BM_StitchedPagePicture", "BM_FullPageCapture", 2);
PW_GOAL_RATIO("BM_PagePictureThroughTheSlice/iterations:3", "BM_FullPageCapture", 2);
