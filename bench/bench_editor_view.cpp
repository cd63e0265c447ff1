// The editor's view against a baseline in this binary:
//   BM_PaintScreenPainter    one paint of a 1000 x 800 screen of the amalgamated duktape.c
//                          (duktape-dev), the C++ scheme coloured by role, the rows that fit from
//                          line 5000, gutter and line numbers: the plain driver fills the context
//                          row by row, the painter draws into its off-screen bitmap and blits it
//                          onto a memory context of the screen's size;
//   BM_PaintScreenCairoRuns  the baseline: the same backgrounds, numbers and glyphs drawn straight
//                          with cairo on a surface of the same size, one cairo_show_glyphs per
//                          style run at the same positions (goal: the painter <= 2x).
// Both prepare outside the measured loop: the painter's rows are scanned and laid out by a first
// paint, the baseline's glyph indexes and positions are found from the same rows. Where the
// painter's time goes (perf, a paint of 880 us): the rows' glyphs about half, as in the
// baseline; the one copy of the off-screen bitmap onto the screen (3.2 MB, about 200 us at this
// machine's 31 GB/s of copying: the design's one blit a paint) and the fill of the background
// (about 110 us); the gutter's gradient was 80 us, a picture of its area made and copied in at
// every paint, now drawn from the settings' kept picture onto the buffer (about 40 us saved).
// The baseline itself moves between 410 and 720 us from run to run of one binary (the painter
// between 770 and 920), so the ratio moves from 1.3x to 2x with no change of the code.
//   BM_ScrollLineDownControl 500 x WM_VSCROLL SB_LINEDOWN to the editor control over duktape.c in a
//                          1000 x 800 client, each with its paint, against
//   BM_ScrollLineDownDriver  the plain driver painting the same 500 screens (goal <= 1.3x);
//   BM_ScrollToBottomFresh   SB_BOTTOM with its paint on a freshly loaded, unscanned duktape.c,
//                          against BM_ScanAllRows, the highlighter scanning every line with its
//                          state carried (goal <= 1.5x);
//   BM_RewrapAll             RewrapLines over all of duktape.c with word wrap at 600 px, against
//                          BM_RewrapBaseline, a loop finding the same breaks from the same cached
//                          widths into a std::vector (goal <= 3x).
// The keyboard:
//   BM_TypeMiddle1M          1000 characters typed as key events (down, up, the characters the
//                          layer makes) at line 500 000 of a 1 000 000-line text (duktape.c
//                          repeated), each with its paint, against
//   BM_FlatInsert1M          the same characters inserted one by one into one std::u16string that
//                          holds the whole text, at the same place (goal <= 0.25x);
//   BM_TypeMiddle1K          the same typing in a 1000-line text (goal: BM_TypeMiddle1M <= 1.5x of
//                          it: nothing a keystroke does grows with the text);
//   BM_EnterMiddle1M         100 x Enter there, each with its paint, against
//   BM_VectorInsertLine1M    a line inserted into a std::vector<std::u16string> of the same lines
//                          at the same index, 100 times (goal <= 4x; medians of 5, the pair
//                          interleaved, a machine shared with five builds, two runs: 2.0x and
//                          2.4x wall and CPU; the earlier code in the same runs 3.0x and 3.5x.
//                          It was 38 % of the Enters: every row after the caret's line, a heap
//                          object each, given its new line number, 500 000 scattered writes an
//                          Enter. The wrap index now keeps one pending shift for a range of rows
//                          and writes it into a row only when the row is handed out or the
//                          range moves. What is left is mostly moving the line storage's items:
//                          40 bytes a line against the baseline's 32);
//   BM_CopyAll10MB           select all (edit command 44) and Ctrl+C of 10 MB of duktape.c (three
//                          clipboard formats), against
//   BM_ExportRtf10MB         the RTF writer alone over the same text and styles (goal <= 1.5x);
//                          these two and BM_CopyFloor10MB count the process's page faults a
//                          run (`faults`: memory the system handed out afresh). The copy and
//                          the export also run as first runs (bench/support/first_run.h): a
//                          person copies once in a process, and the first copy pays for the
//                          memory later copies find kept (goal: the first copy <= 1.5x the
//                          first export).
// The mouse:
//   BM_MouseSelectScreen     200 pointer moves through the window layer extending a selection over
//                          a 1000 x 800 screen of duktape.c (pressed at the screen's top left,
//                          each move a row further down), each with its paint, against
//   BM_InvalidatePaintScreen 200 paints of the whole screen through the control (goal <= 1.3x);
//   BM_DragMoveBlock         a 1000-line selection in the middle of a 100 000-line text, its last
//                          lines on the screen, pressed there and dropped ten lines below its end
//                          (press, moves, release, each with its paint), against
//   BM_CutPasteBlock         the same block cut, the caret moved to the same place and the block
//                          pasted through the edit commands (goal <= 1.5x).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "editor/control/paint_driver.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_layer.h"
#include "editor/highlight/factory.h"
#include "editor/highlight/schemes.h"
#include "editor/rtf/rtf_exporter.h"
#include "openapps/module_resources.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/text_measure.h"
#include "bench/support/bench_goals.h"
#include "bench/support/first_run.h"

namespace pw::editor {
namespace {

constexpr std::int32_t kW = 1000, kH = 800;
constexpr std::int32_t kTopLine = 4999;  // line 5000
constexpr const char* kDuktape = "/usr/share/duktape/duktape.c";

// The text, its rows and the view, made once.
struct View {
  std::unique_ptr<TateHighLighter> highlighter;
  std::unique_ptr<TateHeadlessEditor> editor;
  std::unique_ptr<TateEditorSource> source;
  TateVisualProperties props;
  forms::TCanvas canvas;
  HDC dc = 0;
  HBITMAP bitmap = 0;
  std::unique_ptr<TatePaintDriver> driver;
  bool ok = false;

  View() {
    RegisterModuleResources(&ModuleResourceTable());
    highlighter.reset(CreateDefaultHighlighter());
    highlighter->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
    ColourStylesByRole(*highlighter);
    editor = std::make_unique<TateHeadlessEditor>(highlighter.get());
    source = std::make_unique<TateEditorSource>();
    source->SetEditor(editor.get());
    source->Strings().SetStartState(highlighter->GetRootState());
    if (!source->Strings().LoadFromFile(Utf8ToWide(kDuktape)) || source->Strings().GetCount() <= kTopLine) return;
    source->ScanRows(0, source->Strings().GetCount() - 1, true);
    dc = CreateCompatibleDC(0);
    HDC screen = GetDC(0);
    bitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(0, screen);
    SelectObject(dc, bitmap);
    canvas.SetHandle(dc);
    canvas.Font().SetName(u"Courier New");
    canvas.Font().SetSize(10);
    driver = std::make_unique<TatePaintDriver>(*source, highlighter.get(), props, &canvas);
    driver->TopLine = kTopLine;
    driver->Paint({0, 0, kW, kH});  // scans nothing more; lays the rows out
    GdiFlush();
    ok = true;
  }
};

View& TheView() {
  static View view;
  return view;
}

void BM_PaintScreenPainter(benchmark::State& state) {
  View& v = TheView();
  if (!v.ok) {
    state.SkipWithError("no duktape.c (the duktape-dev package)");
    return;
  }
  for (auto _ : state) {
    v.driver->Paint({0, 0, kW, kH});
    GdiFlush();
  }
  state.counters["rows"] = v.driver->LastLine() - v.driver->FirstLine() + 1;
}
BENCHMARK(BM_PaintScreenPainter)->Unit(benchmark::kMicrosecond);

// A run of glyphs in one font and colour.
struct GlyphRun {
  cairo_scaled_font_t* font;
  double r, g, b;
  std::vector<cairo_glyph_t> glyphs;
};

struct CairoFont {
  FT_Face face = nullptr;
  cairo_font_face_t* cface = nullptr;
  cairo_scaled_font_t* scaled = nullptr;
  CairoFont(FT_Library library, bool bold) {
    const ui::FontSpec spec{u"Courier New", 10, bold, false};
    FT_New_Face(library, ui::FontFileFor(spec).c_str(), 0, &face);
    cface = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_DEFAULT);
    cairo_matrix_t matrix, identity;
    const double pixels = static_cast<double>(ui::MeasuredFont(spec).PixelSize());
    cairo_matrix_init_scale(&matrix, pixels, pixels);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    scaled = cairo_scaled_font_create(cface, &matrix, &identity, options);
    cairo_font_options_destroy(options);
  }
  ~CairoFont() {
    cairo_scaled_font_destroy(scaled);
    cairo_font_face_destroy(cface);
    FT_Done_Face(face);
  }
};

void SetColour(cairo_t* cr, std::uint32_t colour) {
  const COLORREF c = ui::ColorToRGB(colour);
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
}

void BM_PaintScreenCairoRuns(benchmark::State& state) {
  View& v = TheView();
  if (!v.ok) {
    state.SkipWithError("no duktape.c (the duktape-dev package)");
    return;
  }
  FT_Library library;
  FT_Init_FreeType(&library);
  {
    CairoFont regular(library, false), bold(library, true);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kW) * kH * 4, 0xFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(surface);
    TatePainter& p = v.driver->Painter();
    const std::int32_t gutter = p.GutterWidth(), left = p.TextLeft(), height = p.LineHeight();
    const std::int32_t ascent = ui::MeasuredFont({u"Courier New", 10, false, false}).Ascent();
    const double base = ascent;
    // The runs of the same rows: the line number, then each run of one style.
    std::vector<GlyphRun> runs;
    auto& styles = v.highlighter->GetStyles();
    std::int32_t top = 0;
    for (std::int32_t y = v.driver->FirstLine(); y <= v.driver->LastLine(); ++y, top += height) {
      const WideString number = IntToWide(y + 1);
      GlyphRun n{regular.scaled, 0, 0, 0, {}};
      double x = 0;
      for (char16_t c : number) {
        n.glyphs.push_back({FT_Get_Char_Index(regular.face, c), x, top + base});
        x += p.FontManager().CharWidth(c, false);
      }
      runs.push_back(std::move(n));
      const WideString text = v.source->TabStops().ExpandTabs(v.source->Strings().Get(y));
      TateHLRow* row = v.source->Strings().GetRow(y);
      for (std::size_t i = 0; i < text.size();) {
        const std::uint16_t index = row->Entries[i].Style;
        const TateHLStyle* s = styles.GetStyleSafe(index);
        const bool isBold = s->GetFontStyle() & fsBold;
        const COLORREF c = ui::ColorToRGB(s->GetColor());
        GlyphRun run{isBold ? bold.scaled : regular.scaled,
                     (c & 0xFF) / 255.0,
                     (c >> 8 & 0xFF) / 255.0,
                     (c >> 16 & 0xFF) / 255.0,
                     {}};
        FT_Face face = isBold ? bold.face : regular.face;
        std::size_t j = i;
        for (; j < text.size() && row->Entries[j].Style == index; ++j)
          run.glyphs.push_back(
              {FT_Get_Char_Index(face, text[j]), static_cast<double>(left + row->Entries[j].X), top + base});
        runs.push_back(std::move(run));
        i = j;
      }
    }
    // The gutter's horizontal gradient, as the settings give it.
    const COLORREF g1 = ui::ColorToRGB(v.props.Gutter().BackGround().StartColor());
    const COLORREF g2 = ui::ColorToRGB(v.props.Gutter().BackGround().EndColor());
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, gutter - 2, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, (g1 & 0xFF) / 255.0, (g1 >> 8 & 0xFF) / 255.0,
                                     (g1 >> 16 & 0xFF) / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, (g2 & 0xFF) / 255.0, (g2 >> 8 & 0xFF) / 255.0,
                                     (g2 >> 16 & 0xFF) / 255.0);
    for (auto _ : state) {
      cairo_set_source(cr, gradient);
      cairo_rectangle(cr, 0, 0, gutter - 1, kH);
      cairo_fill(cr);
      SetColour(cr, v.props.BackGround().StartColor());
      cairo_rectangle(cr, gutter, 0, kW - gutter, kH);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, gutter - 1, 0, 1, kH);
      cairo_fill(cr);
      for (const GlyphRun& run : runs) {
        cairo_set_scaled_font(cr, run.font);
        cairo_set_source_rgb(cr, run.r, run.g, run.b);
        cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
      }
      cairo_surface_flush(surface);
      benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["rows"] = v.driver->LastLine() - v.driver->FirstLine() + 1;
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  FT_Done_FreeType(library);
}
BENCHMARK(BM_PaintScreenCairoRuns)->Unit(benchmark::kMicrosecond);

// ---- The control -----------------------------------------------------------------------------

LRESULT BenchHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND BenchHost() {
  static HWND host = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = BenchHostProcedure;
    wc.lpszClassName = u"PwBenchEditorHost";
    RegisterClassW(wc);
    return CreateWindowExW(0, u"PwBenchEditorHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, kW + 40, kH + 40, 0, nullptr);
  }();
  return host;
}

void PumpBench() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// A control over duktape.c with a client area of kW x kH (its edge and vertical bar added).
std::unique_ptr<TcvEditor> MakeControl(bool scan, bool wrap = false) {
  RegisterModuleResources(&ModuleResourceTable());
  auto editor = std::make_unique<TcvEditor>(nullptr);
  editor->ParentWindow = BenchHost();
  TateHighLighter* h = editor->Highlighter();
  h->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  ColourStylesByRole(*h);
  if (wrap) {
    editor->VisualProperties().RightMargin().SetVisible(true);
    editor->VisualProperties().RightMargin().SetPosition(600);
    editor->VisualProperties().RightMargin().SetWordWrap(true);
  }
  editor->SetBounds(0, 0, kW + 4 + kScrollBarSize, kH + 4);
  editor->Handle();
  ShowWindow(editor->Handle(), SW_SHOWNOACTIVATE);
  if (!editor->GetStrings().LoadFromFile(Utf8ToWide(kDuktape))) return nullptr;
  editor->WordWrap().RewrapLines(0, MaxInt, 0);
  if (scan) editor->GetSource().ScanRows(0, editor->GetStrings().GetCount() - 1, true);
  editor->UpdateScrollBars();
  UpdateWindow(editor->Handle());
  PumpBench();
  return editor;
}

void BM_ScrollLineDownControl(benchmark::State& state) {
  auto editor = MakeControl(true);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  for (auto _ : state) {
    state.PauseTiming();
    editor->SetTopLine(0);
    UpdateWindow(w);
    state.ResumeTiming();
    for (int i = 0; i < 500; ++i) {
      SendMessage(w, WM_VSCROLL, SB_LINEDOWN, 0);
      UpdateWindow(w);
    }
    GdiFlush();
  }
  PumpBench();
}
BENCHMARK(BM_ScrollLineDownControl)->Unit(benchmark::kMillisecond);

void BM_ScrollLineDownDriver(benchmark::State& state) {
  View& v = TheView();
  if (!v.ok) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      v.driver->TopLine = i + 1;
      v.driver->Paint({0, 0, kW, kH});
    }
    GdiFlush();
  }
}
BENCHMARK(BM_ScrollLineDownDriver)->Unit(benchmark::kMillisecond);

void BM_ScrollToBottomFresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = MakeControl(false);
    if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
    state.ResumeTiming();
    SendMessage(editor->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(editor->Handle());
    GdiFlush();
    state.PauseTiming();
    state.counters["scanned"] = editor->GetSource().ScannedTo() + 1;
    state.counters["top"] = editor->TopLine();
    editor.reset();
    PumpBench();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScrollToBottomFresh)->Unit(benchmark::kMillisecond);

void BM_ScanAllRows(benchmark::State& state) {
  View& v = TheView();
  if (!v.ok) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  auto& strings = v.source->Strings();
  for (auto _ : state) {
    state.PauseTiming();
    TateEditorSource fresh;
    fresh.SetEditor(v.editor.get());
    fresh.Strings().SetStartState(v.highlighter->GetRootState());
    fresh.Strings().SetText(strings.GetText());
    state.ResumeTiming();
    fresh.ScanRows(0, fresh.Strings().GetCount() - 1, true);
    state.PauseTiming();
    fresh.SetEditor(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScanAllRows)->Unit(benchmark::kMillisecond);

void BM_RewrapAll(benchmark::State& state) {
  auto editor = MakeControl(false, true);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  for (auto _ : state) {
    editor->WordWrap().RewrapLines(0, MaxInt, 0);
    benchmark::DoNotOptimize(editor->WrapList().GetCount());
  }
  state.counters["rows"] = editor->WrapList().GetCount();
}
BENCHMARK(BM_RewrapAll)->Unit(benchmark::kMillisecond);

void BM_RewrapBaseline(benchmark::State& state) {
  auto editor = MakeControl(false, true);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  auto& strings = editor->GetStrings();
  auto& source = editor->GetSource();
  auto& painter = editor->Painter();
  struct Row {
    std::int32_t line, first, last;
  };
  std::vector<Row> rows;
  const std::int32_t width = 600;
  for (auto _ : state) {
    rows.clear();
    for (std::int32_t y = 0; y < strings.GetCount(); ++y) {
      const WideString text = source.TabStops().ExpandTabs(strings.Get(y));
      const auto n = static_cast<std::int32_t>(text.size());
      std::int32_t start = 0;
      while (true) {
        std::int32_t sum = 0, over = -1;
        for (std::int32_t i = start; i < n; ++i) {
          sum += painter.CharWidthOf(text[static_cast<std::size_t>(i)], fsBold);
          if (sum > width) {
            over = i;
            break;
          }
        }
        if (over <= 0) {
          rows.push_back({y, start, MaxInt});
          break;
        }
        std::int32_t at = over;
        for (std::int32_t i = over; i > start; --i)
          if (source.IsBreakChar(text[static_cast<std::size_t>(i)])) {
            at = i;
            break;
          }
        at = std::max(at, start + 1);
        rows.push_back({y, start, at});
        start = at;
      }
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_RewrapBaseline)->Unit(benchmark::kMillisecond);

// ---- The keyboard -----------------------------------------------------------------------------

// duktape.c's lines repeated up to `count` lines; empty without the file.
const std::vector<WideString>& DuktapeLines() {
  static const std::vector<WideString> lines = [] {
    std::vector<WideString> out;
    TateEditorSource source;
    if (source.Strings().LoadFromFile(Utf8ToWide(kDuktape)))
      for (std::int32_t i = 0; i < source.Strings().GetCount(); ++i) out.push_back(source.Strings().Get(i));
    return out;
  }();
  return lines;
}

WideString RepeatedText(std::int32_t count) {
  const auto& lines = DuktapeLines();
  WideString text;
  for (std::int32_t i = 0; i < count; ++i) {
    text += lines[static_cast<std::size_t>(i) % lines.size()];
    if (i + 1 < count) text += u"\r\n";
  }
  return text;
}

void PumpTranslated();

// A focused control over `count` lines of duktape.c, the C++ scheme coloured by role, the caret
// at column 0 of the middle line and in view.
std::unique_ptr<TcvEditor> MakeTypingControl(std::int32_t count) {
  if (DuktapeLines().empty()) return nullptr;
  RegisterModuleResources(&ModuleResourceTable());
  auto editor = std::make_unique<TcvEditor>(nullptr);
  editor->ParentWindow = BenchHost();
  TateHighLighter* h = editor->Highlighter();
  h->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  ColourStylesByRole(*h);
  editor->SetHighlighter(h);
  editor->SetKeysProcessor(new TateKeysDefaultProcessor);
  editor->SetBounds(0, 0, kW + 4 + kScrollBarSize, kH + 4);
  editor->Handle();
  ShowWindow(editor->Handle(), SW_SHOWNOACTIVATE);
  editor->GetStrings().SetText(RepeatedText(count));
  editor->GetSource().UndoManager().Clear();
  editor->SetCaret({0, count / 2});
  editor->MakeVisible({0, count / 2});
  SetFocus(editor->Handle());
  UpdateWindow(editor->Handle());
  PumpTranslated();
  return editor;
}

void PumpTranslated() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// One key press with its messages and the paint that follows.
void PressKey(HWND w, int vk) {
  KeyInput(vk, true);
  PumpTranslated();
  KeyInput(vk, false);
  PumpTranslated();
  UpdateWindow(w);
}

void Typing(benchmark::State& state, std::int32_t count) {
  auto editor = MakeTypingControl(count);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  const std::int32_t line = count / 2;
  const WideString original = editor->GetStrings().Get(line);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) PressKey(w, 'A' + i % 26);
    GdiFlush();
    state.PauseTiming();
    editor->GetSource().ReplaceLine(line, original);
    editor->GetSource().UndoManager().Clear();
    editor->SetCaret({0, line});
    PumpTranslated();
    state.ResumeTiming();
  }
  SetFocus(0);
  PumpTranslated();
}

void BM_TypeMiddle1M(benchmark::State& state) { Typing(state, 1000000); }
BENCHMARK(BM_TypeMiddle1M)->Unit(benchmark::kMillisecond);

void BM_TypeMiddle1K(benchmark::State& state) { Typing(state, 1000); }
BENCHMARK(BM_TypeMiddle1K)->Unit(benchmark::kMillisecond);

void BM_FlatInsert1M(benchmark::State& state) {
  if (DuktapeLines().empty()) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const WideString text = RepeatedText(1000000);
  std::size_t at = 0;
  for (std::int32_t i = 0, y = 0; y < 500000; ++i)
    if (text[static_cast<std::size_t>(i)] == u'\n') at = static_cast<std::size_t>(i) + 1, ++y;
  for (auto _ : state) {
    state.PauseTiming();
    WideString flat = text;
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i)
      flat.insert(at + static_cast<std::size_t>(i), 1, static_cast<char16_t>(u'a' + i % 26));
    benchmark::DoNotOptimize(flat.data());
  }
}
BENCHMARK(BM_FlatInsert1M)->Unit(benchmark::kMillisecond);

void BM_EnterMiddle1M(benchmark::State& state) {
  auto editor = MakeTypingControl(1000000);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  const std::int32_t line = 500000;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) PressKey(w, VK_RETURN);
    GdiFlush();
    state.PauseTiming();
    // The new lines go again (undo brings the text back).
    while (editor->GetSource().CanUndo()) editor->GetSource().Undo();
    editor->SetCaret({0, line});
    PumpTranslated();
    state.ResumeTiming();
  }
  state.counters["lines"] = editor->GetStrings().GetCount();
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_EnterMiddle1M)->Unit(benchmark::kMillisecond);

void BM_VectorInsertLine1M(benchmark::State& state) {
  if (DuktapeLines().empty()) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  std::vector<WideString> lines;
  lines.reserve(1000200);
  for (std::int32_t i = 0; i < 1000000; ++i)
    lines.push_back(DuktapeLines()[static_cast<std::size_t>(i) % DuktapeLines().size()]);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) lines.insert(lines.begin() + 500000, WideString());
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();
    lines.erase(lines.begin() + 500000, lines.begin() + 500100);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VectorInsertLine1M)->Unit(benchmark::kMillisecond);

// The page faults of the process so far (minor ones: memory the system hands out afresh).
long PageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// About 10 MB of C++ (duktape.c's lines repeated), scanned.
std::int32_t TenMegabyteLines() {
  std::int64_t bytes = 0;
  std::int32_t n = 0;
  const auto& lines = DuktapeLines();
  while (bytes < 10'000'000)
    bytes += static_cast<std::int64_t>(lines[static_cast<std::size_t>(n++) % lines.size()].size()) + 2;
  return n;
}

void BM_CopyAll10MB(benchmark::State& state) {
  auto editor = MakeTypingControl(TenMegabyteLines());
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  editor->GetSource().ScanRows(0, editor->GetStrings().GetCount() - 1, true);
  const HWND w = editor->Handle();
  const long faults = PageFaults();
  for (auto _ : state) {
    editor->ExecuteCommand(TateCommand::SelectAll);
    KeyInput(VK_CONTROL, true);
    PumpTranslated();
    PressKey(w, 'C');
    KeyInput(VK_CONTROL, false);
    PumpTranslated();
    state.PauseTiming();
    editor->SetSelection(0, {});
    state.ResumeTiming();
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(PageFaults() - faults), benchmark::Counter::kAvgIterations);
  state.counters["rtf"] =
      static_cast<double>(IsClipboardFormatAvailable(RegisterClipboardFormatW(u"Rich Text Format")));
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_CopyAll10MB)->Unit(benchmark::kMillisecond);
// A person copies all the text once in a process: the first copy in a fresh process.
PW_FIRST_RUN(BM_CopyAll10MB)->Unit(benchmark::kMillisecond);

// The runs of equal style of a scanned text and their attributes, found outside the measured
// loops, and the RTF writer over them.
struct StyledRuns {
  struct Run {
    WideString text;
    std::int32_t style;
    bool lineEnd;
  };
  std::vector<Run> runs;
  std::map<std::int32_t, std::unique_ptr<TateCustomEditorAttributes>> attributes;
  TateCustomEditorAttributes font;

  explicit StyledRuns(TcvEditor& editor) {
    auto& source = editor.GetSource();
    auto& strings = source.Strings();
    source.ScanRows(0, strings.GetCount() - 1, true);
    for (std::int32_t y = 0; y < strings.GetCount(); ++y) {
      const WideString& line = strings.Get(y);
      std::size_t start = 0;
      std::int32_t style = -2;
      for (std::size_t i = 0; i <= line.size(); ++i) {
        const std::int32_t s2 =
            i < line.size()
                ? editor.GetCharStyle(y, source.TabStops().IndexToColumn(line, static_cast<std::int32_t>(i)))
                : -3;
        if (style == -2) style = s2;
        if (s2 != style) {
          runs.push_back({line.substr(start, i - start), style, false});
          start = i;
          style = s2;
        }
      }
      runs.push_back({WideString(), -1, true});
    }
    for (const Run& r : runs) {
      if (attributes.count(r.style)) continue;
      auto a = std::make_unique<TateCustomEditorAttributes>();
      a->SetName(editor.Font().Name());
      a->SetSize(editor.Font().Size());
      if (const auto* st = r.style >= 0 ? editor.Highlighter()->GetStyles().GetStyleSafe(r.style) : nullptr) {
        if (st->GetColor() != clNone) a->SetColor(static_cast<std::int32_t>(st->GetColor()));
        a->SetBackColor(static_cast<std::int32_t>(st->GetBackColor()));
        a->SetStyle(st->GetFontStyle());
      }
      attributes[r.style] = std::move(a);
    }
    font.SetName(editor.Font().Name());
    font.SetSize(editor.Font().Size());
  }

  void Export(TMemoryStream& stream) {
    TateRTF_Exporter exporter(stream, font);
    exporter.ShowLineNumbers = false;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      if (runs[i].lineEnd) exporter.NewLine(true, nullptr);
      else if (!runs[i].text.empty()) exporter.WriteText(runs[i].text, attributes[runs[i].style].get(), nullptr);
    }
    exporter.Finish();
  }
};

void BM_ExportRtf10MB(benchmark::State& state) {
  auto editor = MakeTypingControl(TenMegabyteLines());
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  StyledRuns styled(*editor);
  const long faults = PageFaults();
  for (auto _ : state) {
    TMemoryStream stream;
    styled.Export(stream);
    benchmark::DoNotOptimize(stream.GetSize());
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(PageFaults() - faults), benchmark::Counter::kAvgIterations);
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_ExportRtf10MB)->Unit(benchmark::kMillisecond);
PW_FIRST_RUN(BM_ExportRtf10MB)->Unit(benchmark::kMillisecond);

// A block of the clipboard holding `size` bytes of `data` and `zeros` zero bytes after them.
bool PutBlock(unsigned format, const void* data, std::size_t size, std::size_t zeros) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size + zeros);
  auto* bytes = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
  if (!bytes) return false;
  std::memcpy(bytes, data, size);
  std::memset(bytes + size, 0, zeros);
  GlobalUnlock(block);
  return SetClipboardData(format, block) != nullptr;
}

// The least a copy of the whole text with its three formats does: the RTF writer over the same
// runs (BM_ExportRtf10MB), the text taken whole and in the system code page, and the three blocks
// the clipboard holds (the text's, the code page's, and the document's: twice its size and two
// bytes, zero-padded, as the control places it), the previous ones freed.
void BM_CopyFloor10MB(benchmark::State& state) {
  auto editor = MakeTypingControl(TenMegabyteLines());
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  StyledRuns styled(*editor);
  editor->ExecuteCommand(TateCommand::SelectAll);
  const HWND w = editor->Handle();
  const unsigned rtfFormat = RegisterClipboardFormatW(u"Rich Text Format");
  const long faults = PageFaults();
  for (auto _ : state) {
    const WideString text = editor->GetSelText();
    TMemoryStream rtf;
    styled.Export(rtf);
    if (!OpenClipboard(w)) return state.SkipWithError("the clipboard did not open");
    EmptyClipboardFormats();
    const std::string ansi = WideToSystemCodePage(text);
    const auto size = static_cast<std::size_t>(rtf.GetSize());
    const bool placed = PutBlock(CF_TEXT, ansi.data(), ansi.size(), 1) &&
                        PutBlock(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t), sizeof(char16_t)) &&
                        PutBlock(rtfFormat, rtf.Memory(), size, size + 2);
    CloseClipboard();
    if (!placed) return state.SkipWithError("a block was not placed");
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(PageFaults() - faults), benchmark::Counter::kAvgIterations);
  editor->SetSelection(0, {});
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_CopyFloor10MB)->Unit(benchmark::kMillisecond);

// ---- The mouse --------------------------------------------------------------------------------

void MouseAt(HWND w, MouseAction action, POINT client) {
  ClientToScreen(w, client);
  MouseInput(action, client);
  PumpTranslated();
  UpdateWindow(w);
}

void BM_MouseSelectScreen(benchmark::State& state) {
  auto editor = MakeControl(true);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  editor->SetTopLine(kTopLine);
  const std::int32_t lh = editor->Painter().LineHeight(), left = editor->Painter().TextLeft();
  for (auto _ : state) {
    state.PauseTiming();
    MouseAt(w, MouseAction::LeftDown, {left + 8, 2});
    state.ResumeTiming();
    for (int i = 1; i <= 200; ++i) MouseAt(w, MouseAction::Move, {left + 8 + (i % 40) * 7, (i * lh / 4) % kH});
    GdiFlush();
    state.PauseTiming();
    MouseAt(w, MouseAction::LeftUp, {left + 8, 2});
    MouseAt(w, MouseAction::RightDown, {left + 8, 2});  // the next left press is no double click
    MouseAt(w, MouseAction::RightUp, {left + 8, 2});
    editor->GetSource().UndoManager().Clear();
    state.ResumeTiming();
  }
  PumpBench();
}
BENCHMARK(BM_MouseSelectScreen)->Unit(benchmark::kMillisecond);

void BM_InvalidatePaintScreen(benchmark::State& state) {
  auto editor = MakeControl(true);
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  editor->SetTopLine(kTopLine);
  UpdateWindow(w);
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      InvalidateRect(w, nullptr, false);
      UpdateWindow(w);
    }
    GdiFlush();
  }
  PumpBench();
}
BENCHMARK(BM_InvalidatePaintScreen)->Unit(benchmark::kMillisecond);

constexpr std::int32_t kBlockText = 100000, kBlockFirst = 49000, kBlockLines = 1000;

// A focused control over 100 000 lines, lines 49 000 .. 49 999 selected, the view showing the
// block's last lines with room below.
std::unique_ptr<TcvEditor> MakeBlockControl() {
  auto editor = MakeTypingControl(kBlockText);
  if (!editor) return nullptr;
  editor->SetTopLine(kBlockFirst + kBlockLines - 10);
  editor->SetSelection(1, {0, kBlockFirst, 0, kBlockFirst + kBlockLines});
  editor->SetCaret({0, kBlockFirst + kBlockLines});
  UpdateWindow(editor->Handle());
  PumpTranslated();
  return editor;
}

void BlockBack(TcvEditor& editor) {
  while (editor.GetSource().CanUndo()) editor.ExecuteCommand(TateCommand::Undo);
  editor.GetSource().UndoManager().Clear();
  editor.SetTopLine(kBlockFirst + kBlockLines - 10);
  editor.SetSelection(1, {0, kBlockFirst, 0, kBlockFirst + kBlockLines});
  editor.SetCaret({0, kBlockFirst + kBlockLines});
  UpdateWindow(editor.Handle());
  PumpTranslated();
}

void BM_DragMoveBlock(benchmark::State& state) {
  auto editor = MakeBlockControl();
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  const std::int32_t lh = editor->Painter().LineHeight(), left = editor->Painter().TextLeft();
  for (auto _ : state) {
    // The press on the block's last line but one, the drop ten lines below its end.
    const POINT press{left + 4, 8 * lh + lh / 2}, drop{left + 4, 20 * lh + lh / 2};
    MouseAt(w, MouseAction::LeftDown, press);
    for (int i = 1; i <= 4; ++i) MouseAt(w, MouseAction::Move, {press.x, press.y + (drop.y - press.y) * i / 4});
    MouseAt(w, MouseAction::LeftUp, drop);
    GdiFlush();
    state.PauseTiming();
    if (editor->GetStrings().Get(kBlockFirst) == DuktapeLines()[kBlockFirst % DuktapeLines().size()]) {
      state.SkipWithError("the block did not move");
      break;
    }
    // A right press in between: the next left press is no double click.
    MouseAt(w, MouseAction::RightDown, {left + 4, 2});
    MouseAt(w, MouseAction::RightUp, {left + 4, 2});
    BlockBack(*editor);
    state.ResumeTiming();
  }
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_DragMoveBlock)->Unit(benchmark::kMillisecond);

void BM_CutPasteBlock(benchmark::State& state) {
  auto editor = MakeBlockControl();
  if (!editor) return state.SkipWithError("duktape.c (duktape-dev) is not installed");
  const HWND w = editor->Handle();
  for (auto _ : state) {
    editor->ExecuteCommand(TateCommand::Cut);
    UpdateWindow(w);
    editor->SetCaret({0, kBlockFirst + 10});  // ten lines below the block's end, the block gone
    UpdateWindow(w);
    editor->ExecuteCommand(TateCommand::Paste);
    UpdateWindow(w);
    GdiFlush();
    state.PauseTiming();
    BlockBack(*editor);
    state.ResumeTiming();
  }
  SetFocus(0);
  PumpTranslated();
}
BENCHMARK(BM_CutPasteBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pw::editor

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_PaintScreenPainter", "BM_PaintScreenCairoRuns", 2);
PW_GOAL_RATIO("BM_ScrollLineDownControl", "BM_ScrollLineDownDriver", 1.3);
PW_GOAL_RATIO("BM_ScrollToBottomFresh", "BM_ScanAllRows", 1.5);
PW_GOAL_RATIO("BM_RewrapAll", "BM_RewrapBaseline", 3);
PW_GOAL_RATIO("BM_TypeMiddle1M", "BM_FlatInsert1M", 0.25);
PW_GOAL_RATIO("BM_TypeMiddle1M", "BM_TypeMiddle1K", 1.5);
PW_GOAL_RATIO("BM_EnterMiddle1M", "BM_VectorInsertLine1M", 4);
PW_GOAL_RATIO("BM_CopyAll10MB", "BM_ExportRtf10MB", 1.5);
PW_GOAL_RATIO("BM_CopyAll10MB/first_run/iterations:1/manual_time",
              "BM_ExportRtf10MB/first_run/iterations:1/manual_time", 1.5);
PW_GOAL_RATIO("BM_MouseSelectScreen", "BM_InvalidatePaintScreen", 1.3);
PW_GOAL_RATIO("BM_DragMoveBlock", "BM_CutPasteBlock", 1.5);
