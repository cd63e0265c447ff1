// The window layer and its drawing, each against a baseline in this binary:
//   Text/Runs            a 1000 x 800 screen of monospaced text, 60 rows of 8 style runs, one
//                        ExtTextOutW per run on a window's context; baseline Text/CairoRuns:
//                        the same glyphs, one cairo_show_glyphs per run on a surface of the
//                        same size (goal <= 1.3x);
//   Text/PerCharacter    the same screen one character per call (goal <= 2x of CairoRuns);
//   Paint/Form1000       a paint cycle of a window with 1 000 child windows (a rectangle and a
//                        label each) after one InvalidateRect of the whole window; baseline
//                        Paint/OneCanvas: the same rectangles and texts on one memory context
//                        (goal <= 1.5x);
//   Blit/BitBlt          BitBlt of 1920 x 1080 32-bit pixels; baseline Blit/Memcpy: memcpy of
//                        the same bytes (goal <= 1.5x);
//   Messages/Posted      100 000 posted messages through PeekMessage / DispatchMessage to a
//                        window procedure (posted 1 000 at a time); baseline Messages/Deque: a
//                        std::deque and a direct call (goal <= 3x);
//   Typing/Runner100000  the UI runner's `type` of 100 000 characters (letters, capitals, digits
//                        and spaces, every one through its keys: Shift, key down, key up) into
//                        the sample form's edit, the thread's messages pumped after each as the
//                        runner does; baseline Typing/PostedChars100000: the same characters
//                        posted as WM_CHAR straight to the edit, pumped after each (goal <= 3x).
//                        Both grow linearly: a keystroke costs the same at any length of text.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/ui/sample_form.h"
#include "host/ui/ui_runner.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/text_measure.h"
#include "bench/support/bench_goals.h"

namespace pw {
namespace {

constexpr std::int32_t kScreenW = 1000, kScreenH = 800, kRows = 60, kRuns = 8;

// The screen's text: 60 rows of 8 runs, each run a colour and a piece of a line of code.
struct Run {
  // The text has one UTF-16 unit per screen cell, so character i of a run lies i cells to the
  // right of x.
  std::u16string text;
  COLORREF color;
  std::int32_t x;
};
// Cell width and line height are in pixels; rows[r][k] is run k of row r, the same indexing as the
// glyph table in Text_CairoRuns.
struct Screen {
  std::int32_t cell = 0, height = 0;
  std::vector<std::vector<Run>> rows;
};

// Sized by kRuns, so a change of the run count needs a matching list of colours.
const COLORREF kColors[kRuns] = {RGB(0, 0, 0),     RGB(0, 0, 128),   RGB(128, 0, 0),  RGB(0, 128, 0),
                                 RGB(128, 0, 128), RGB(0, 128, 128), RGB(64, 64, 64), RGB(160, 80, 0)};

// Face and size must agree with the FontSpec in TheScreen and the fonts in Text_CairoRuns: run
// positions come from that measured cell width, and another font would make the rows draw
// different work.
LOGFONTW MonoFont() {
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 10;
  return f;
}

// Built once, at the first call, and shared by the three text rows. They call it before their
// loops, so measuring the font and cutting the text are not timed.
const Screen& TheScreen() {
  static const Screen screen = [] {
    Screen s;
    ui::FontSpec spec;
    spec.Name = u"Courier New";
    spec.Size = 10;
    ui::MeasuredFont m(spec);
    s.cell = m.CharWidth(u'x');
    s.height = m.Height();
    const std::u16string words = u"int main(int argc, char** argv) { return helper(argc) + value * 42; } // note ";
    // Both divisions round down. With a cell of 8 pixels, 1000 / 8 gives 125 columns and 125 / 8
    // gives 15 characters a run, so 120 columns are used and 5 stay empty at the right.
    const std::int32_t perRow = kScreenW / s.cell, perRun = perRow / kRuns;
    for (std::int32_t r = 0; r < kRows; ++r) {
      std::vector<Run> row;
      for (std::int32_t k = 0; k < kRuns; ++k) {
        Run run;
        // Runs of a row continue the sentence where the one before ended, and each row starts 7
        // characters further on, wrapping at the end of the text.
        for (std::int32_t i = 0; i < perRun; ++i)
          run.text += words[static_cast<std::size_t>(r * 7 + k * perRun + i) % words.size()];
        // The shift by row gives neighbours different colours both across and down, so every run
        // needs a colour change; row 1, run 7 wraps to colour 0.
        run.color = kColors[(r + k) % kRuns];
        run.x = k * perRun * s.cell;
        row.push_back(std::move(run));
      }
      s.rows.push_back(std::move(row));
    }
    return s;
  }();
  return screen;
}

LRESULT Plain(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// The benchmark library may call a row's function several times, so the registration sits in a
// static initializer that runs once per process. The flag's value means nothing.
void RegisterOnce() {
  static bool done = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"PwBenchPlain";
    RegisterClassW(wc);
    return true;
  }();
  (void)done;
}

// A visible top-level window of the screen's size.
HWND ScreenWindow() {
  RegisterOnce();
  // A popup without border or caption has its whole 1000 x 800 as client area, matching the
  // baseline's surface. The caller destroys the window.
  return CreateWindowExW(0, u"PwBenchPlain", u"", WS_POPUP | WS_VISIBLE, 0, 0, kScreenW, kScreenH, 0, nullptr);
}

// Empties the thread's queue and returns without waiting. The window argument 0 takes messages for
// all of the thread's windows, which is how the children in Paint_Form1000 get theirs.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// The screen window's context with the monospaced font selected and transparent text, made
// before the timed loop and released after it.
struct ScreenText {
  HWND w = ScreenWindow();
  HDC dc = 0;
  HFONT font = CreateFontIndirectW(MonoFont());
  ScreenText() {
    // Deals with the messages left by creating the window during the setup, since the timed text
    // loops never pump.
    Pump();
    dc = GetDC(w);
    SelectObject(dc, font);
    // Only the glyphs are drawn, with no background box behind them, which matches what
    // cairo_show_glyphs does in the baseline.
    SetBkMode(dc, TRANSPARENT);
  }
  ~ScreenText() {
    // The context goes first because the font is still selected into it, and a GDI object should
    // not be deleted while selected. The window outlives its context.
    ReleaseDC(w, dc);
    DeleteObject(font);
    DestroyWindow(w);
  }
  // A copy would release the same context, font and window a second time.
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;
};

void Text_Runs(benchmark::State& state) {
  const Screen& s = TheScreen();
  const ScreenText screen;
  HDC dc = screen.dc;
  for (auto _ : state) {
    for (std::int32_t r = 0; r < kRows; ++r)
      for (const Run& run : s.rows[static_cast<std::size_t>(r)]) {
        SetTextColor(dc, run.color);
        ExtTextOutW(dc, run.x, r * s.height, 0, nullptr, run.text.data(), static_cast<std::int32_t>(run.text.size()),
                    nullptr);
      }
    // Flushing inside the loop charges drawing that GDI has batched to the iteration that asked
    // for it; cairo_surface_flush has the same place in the baseline.
    GdiFlush();
  }
  // Items are runs, 60 * 8 = 480 an iteration, in all three text rows, Text_PerCharacter included,
  // so their rates compare directly.
  state.SetItemsProcessed(state.iterations() * kRows * kRuns);
}
BENCHMARK(Text_Runs)->Name("Text/Runs")->Unit(benchmark::kMicrosecond);

void Text_PerCharacter(benchmark::State& state) {
  const Screen& s = TheScreen();
  const ScreenText screen;
  HDC dc = screen.dc;
  for (auto _ : state) {
    for (std::int32_t r = 0; r < kRows; ++r)
      for (const Run& run : s.rows[static_cast<std::size_t>(r)]) {
        SetTextColor(dc, run.color);
        // The position is worked out from the cell width, so the characters land where the whole
        // run would put them. With a cell of 8, character 2 of a run at x = 360 goes to 376. The
        // colour is still set once per run.
        for (std::size_t i = 0; i < run.text.size(); ++i)
          ExtTextOutW(dc, run.x + static_cast<std::int32_t>(i) * s.cell, r * s.height, 0, nullptr, &run.text[i], 1,
                      nullptr);
      }
    GdiFlush();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kRuns);
}
BENCHMARK(Text_PerCharacter)->Name("Text/PerCharacter")->Unit(benchmark::kMicrosecond);

// Font loading, scaling and the character-to-glyph lookup are all done before the loop. What is
// timed is setting the colour and showing ready glyphs, the least work that still draws the
// screen.
void Text_CairoRuns(benchmark::State& state) {
  const Screen& s = TheScreen();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kScreenW) * kScreenH * 4, 0xFF);
  // The surface draws straight into the vector's memory and does not own it, so the vector must
  // neither be resized nor destroyed before the surface. The stride is 1000 * 4 = 4000 bytes a
  // row.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, kScreenW, kScreenH, kScreenW * 4);
  cairo_t* cr = cairo_create(surface);
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Face(library, ui::FontFileFor({u"Courier New", 10, false, false}).c_str(), 0, &face);
  cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_DEFAULT);
  cairo_matrix_t matrix, identity;
  const double pixels13 = static_cast<double>(ui::MeasuredFont({u"Courier New", 10, false, false}).PixelSize());
  // Cairo font faces have an em of one unit, so the matrix scales by the font's size in pixels;
  // the identity matrix beside it keeps user units equal to pixels.
  cairo_matrix_init_scale(&matrix, pixels13, pixels13);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(cface, &matrix, &identity, options);
  cairo_set_scaled_font(cr, scaled);
  // Cairo places a glyph by its baseline, while ExtTextOutW by default takes the top of the text.
  // Adding the ascent lines the two up: with height 16 and ascent 12, row 2 has its baseline at 2
  // * 16 + 12 = 44.
  const std::int32_t ascent = ui::MeasuredFont({u"Courier New", 10, false, false}).Ascent();
  // The glyphs, found before the measurement.
  std::vector<std::vector<std::vector<cairo_glyph_t>>> glyphs;
  for (std::int32_t r = 0; r < kRows; ++r) {
    glyphs.emplace_back();
    for (const Run& run : s.rows[static_cast<std::size_t>(r)]) {
      std::vector<cairo_glyph_t> g;
      for (std::size_t i = 0; i < run.text.size(); ++i)
        g.push_back({FT_Get_Char_Index(face, run.text[i]),
                     static_cast<double>(run.x + static_cast<std::int32_t>(i) * s.cell),
                     static_cast<double>(r * s.height + ascent)});
      glyphs.back().push_back(std::move(g));
    }
  }
  for (auto _ : state) {
    for (std::int32_t r = 0; r < kRows; ++r)
      for (std::size_t k = 0; k < s.rows[static_cast<std::size_t>(r)].size(); ++k) {
        const COLORREF c = s.rows[static_cast<std::size_t>(r)][k].color;
        // A COLORREF keeps red in the lowest byte, then green, then blue. RGB(160, 80, 0) is
        // 0x0050A0, which gives 160 / 255, 80 / 255 and 0. The shift binds tighter than the mask,
        // so no brackets are needed.
        cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
        const auto& g = glyphs[static_cast<std::size_t>(r)][k];
        cairo_show_glyphs(cr, g.data(), static_cast<int>(g.size()));
      }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(pixels.data());
  }
  // The FreeType face is only borrowed by the Cairo font face, so it is released after the Cairo
  // objects, and the library after the face.
  cairo_scaled_font_destroy(scaled);
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(cface);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(state.iterations() * kRows * kRuns);
}
BENCHMARK(Text_CairoRuns)->Name("Text/CairoRuns")->Unit(benchmark::kMicrosecond);

// ---- A paint cycle of 1 000 children ---------------------------------------------------------

constexpr std::int32_t kControls = 1000, kColumns = 40, kControlW = 25, kControlH = 32;

// Forty columns of 25 pixels and 25 rows of 32 tile the 1000 x 800 screen exactly. Each rectangle
// is one pixel short on both sides, leaving a gap: control 41 is (25, 32) to (49, 63).
RECT ControlRect(std::int32_t i) {
  const std::int32_t x = (i % kColumns) * kControlW, y = (i / kColumns) * kControlH;
  return {x, y, x + kControlW - 1, y + kControlH - 1};
}

// Made at the first call and kept until the program ends, as is the brush below, so neither paint
// row pays for making them per control. Callers must not delete them.
HFONT LabelFont() {
  static HFONT font = [] {
    LOGFONTW f;
    f.faceName = u"Tahoma";
    f.points = 8;
    return CreateFontIndirectW(f);
  }();
  return font;
}

HBRUSH FaceBrush() {
  static HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  return brush;
}

const char16_t kLabel[] = u"Ok 12";

// Shared by both paint rows, so the difference between them is the cost of the windows and not of
// the drawing. Font and mode are set on every call because a context from BeginPaint does not keep
// them from the last paint.
void PaintControl(HDC dc, const RECT& r) {
  FillRect(dc, r, FaceBrush());
  SelectObject(dc, LabelFont());
  SetBkMode(dc, TRANSPARENT);
  // The length is written by hand and must follow kLabel, whose text has 5 characters.
  TextOutW(dc, r.left + 2, r.top + 2, kLabel, 5);
}

LRESULT Control(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also marks the window's invalid area as painted. Without it WM_PAINT would keep
    // coming back and the loop in Pump would not end.
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    // A child's client rectangle starts at (0, 0), so each label is drawn at (2, 2) of its own
    // window, where Paint_OneCanvas uses offsets on the shared bitmap.
    GetClientRect(w, r);
    PaintControl(dc, r);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

void Paint_Form1000(benchmark::State& state) {
  static bool registered = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = Control;
    wc.lpszClassName = u"PwBenchControl";
    RegisterClassW(wc);
    return true;
  }();
  (void)registered;
  HWND form = ScreenWindow();
  for (std::int32_t i = 0; i < kControls; ++i) {
    const RECT r = ControlRect(i);
    CreateWindowExW(0, u"PwBenchControl", u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.Width(), r.Height(), form,
                    nullptr);
  }
  // The first paint of the form and its children happens here, so every timed cycle starts with
  // nothing left to draw.
  Pump();
  for (auto _ : state) {
    // The null rectangle means the whole client area, and false asks for no background erase. The
    // children are not invalidated one by one: this single call has to reach them.
    InvalidateRect(form, nullptr, false);
    Pump();
    GdiFlush();
  }
  // Destroying the form destroys its children too, so their handles need not be kept.
  DestroyWindow(form);
  state.SetItemsProcessed(state.iterations() * kControls);
}
BENCHMARK(Paint_Form1000)->Name("Paint/Form1000")->Unit(benchmark::kMicrosecond);

void Paint_OneCanvas(benchmark::State& state) {
  HBITMAP b = CreateDIBSection(0, kScreenW, kScreenH, graphics::PixelFormat::Rgb32());
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, b);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kControls; ++i) PaintControl(dc, ControlRect(i));
    GdiFlush();
  }
  // Putting the first bitmap back frees ours from the context, so it can be deleted; Blit_BitBlt
  // unwinds its two contexts in the same order.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
  state.SetItemsProcessed(state.iterations() * kControls);
}
BENCHMARK(Paint_OneCanvas)->Name("Paint/OneCanvas")->Unit(benchmark::kMicrosecond);

// ---- Copies ------------------------------------------------------------------------------------

constexpr std::int32_t kBlitW = 1920, kBlitH = 1080;

void Blit_BitBlt(benchmark::State& state) {
  HBITMAP a = CreateDIBSection(0, kBlitW, kBlitH, graphics::PixelFormat::Rgb32());
  HBITMAP b = CreateDIBSection(0, kBlitW, kBlitH, graphics::PixelFormat::Rgb32());
  HDC da = CreateCompatibleDC(0), db = CreateCompatibleDC(0);
  HGDIOBJ oa = SelectObject(da, a), ob = SelectObject(db, b);
  // SRCCOPY is a plain copy that does not read the target, and both bitmaps have the same format
  // and size, so no conversion or scaling enters the comparison.
  for (auto _ : state) BitBlt(db, 0, 0, kBlitW, kBlitH, da, 0, 0, SRCCOPY);
  SelectObject(da, oa);
  SelectObject(db, ob);
  DeleteDC(da);
  DeleteDC(db);
  DeleteObject(a);
  DeleteObject(b);
  state.SetBytesProcessed(state.iterations() * kBlitW * kBlitH * 4);
}
BENCHMARK(Blit_BitBlt)->Name("Blit/BitBlt")->Unit(benchmark::kMicrosecond);

void Blit_Memcpy(benchmark::State& state) {
  // Filling both vectors touches their 1920 * 1080 * 4 = 8 294 400 bytes before the loop, so the
  // first copy does not pay for mapping the pages.
  std::vector<std::uint8_t> a(static_cast<std::size_t>(kBlitW) * kBlitH * 4, 1), b(a.size(), 0);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * kBlitW * kBlitH * 4);
}
BENCHMARK(Blit_Memcpy)->Name("Blit/Memcpy")->Unit(benchmark::kMicrosecond);

// ---- Messages ----------------------------------------------------------------------------------

constexpr std::int32_t kMessages = 100000, kBatch = 1000;
// Gives the window procedure an effect the compiler has to keep. Both message rows add to it
// without resetting it; it is unsigned, so wrapping round is harmless.
std::uintptr_t g_sum = 0;

LRESULT Counting(HWND, unsigned m, WPARAM wp, LPARAM) {
  g_sum += wp + m;
  return 0;
}

void Messages_Posted(benchmark::State& state) {
  static bool registered = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = Counting;
    wc.lpszClassName = u"PwBenchCounting";
    RegisterClassW(wc);
    return true;
  }();
  (void)registered;
  // Not shown, so no painting mixes with the posted messages.
  HWND w = CreateWindowExW(0, u"PwBenchCounting", u"", WS_POPUP, 0, 0, 1, 1, 0, nullptr);
  MSG m;
  for (auto _ : state) {
    // A hundred batches of 1 000: the queue is drained after each, so its length stays bounded
    // instead of growing to 100 000.
    for (std::int32_t done = 0; done < kMessages; done += kBatch) {
      for (std::int32_t i = 0; i < kBatch; ++i) PostMessage(w, WM_USER, static_cast<WPARAM>(i), 0);
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
  }
  benchmark::DoNotOptimize(g_sum);
  DestroyWindow(w);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(Messages_Posted)->Name("Messages/Posted")->Unit(benchmark::kMicrosecond);

void Messages_Deque(benchmark::State& state) {
  std::deque<MSG> queue;
  // The pointer is volatile so that it is read again for each call and Counting cannot be inlined,
  // which keeps a real indirect call in the baseline.
  LRESULT (*volatile procedure)(HWND, unsigned, WPARAM, LPARAM) = Counting;
  for (auto _ : state) {
    for (std::int32_t done = 0; done < kMessages; done += kBatch) {
      // Counting ignores the window and lParam, so the handle 1 is never looked up.
      for (std::int32_t i = 0; i < kBatch; ++i) queue.push_back({1, WM_USER, static_cast<WPARAM>(i), 0, {}});
      while (!queue.empty()) {
        // Copied out before the pop, which destroys the element at the front.
        const MSG m = queue.front();
        queue.pop_front();
        procedure(m.hwnd, m.message, m.wParam, m.lParam);
      }
    }
  }
  benchmark::DoNotOptimize(g_sum);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(Messages_Deque)->Name("Messages/Deque")->Unit(benchmark::kMicrosecond);

// ---- Typing ------------------------------------------------------------------------------------

constexpr std::int32_t kTyped = 100000;

// Letters, capitals, digits and spaces: every character has a key of the US layout.
const std::u16string& TypedText() {
  static const std::u16string text = [] {
    const std::u16string_view pieces = u"the Quick brown fox 42 jumps ";
    std::u16string t;
    while (t.size() < static_cast<std::size_t>(kTyped)) t += pieces;
    // The phrase has 29 characters, so 3 449 copies make 100 021 and the last 21 are cut off. Both
    // typing rows compare the edit's length with this exact size.
    t.resize(static_cast<std::size_t>(kTyped));
    return t;
  }();
  return text;
}

// The sample form shown, made and freed outside the timed part.
struct TypingForm {
  ManualClock clock{1000};
  // Declaration order matters: this holds a reference to the clock above it, and the form below is
  // created after both and destroyed before them.
  ScopedClock scoped{clock};
  std::unique_ptr<forms::TForm> form = uihost::MakeSampleForm();
  // Points into the form, which owns it, and is null when no child named Edit1 is a TEdit. Both
  // rows test it.
  forms::TEdit* edit = nullptr;
  TypingForm() {
    SetInputSource(nullptr);
    form->Show();
    uihost::UiRunner::Pump();
    edit = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form.get(), u"Edit1"));
  }
  ~TypingForm() {
    // The form is reset by hand so that the pump after it can handle what its destruction leaves
    // in the queue; left to the member's own destructor, it would go only after that pump.
    form.reset();
    uihost::UiRunner::Pump();
  }
  TypingForm(const TypingForm&) = delete;
  TypingForm& operator=(const TypingForm&) = delete;
};

void Typing_Runner(benchmark::State& state) {
  uihost::UiAction type;
  type.verb = uihost::UiVerb::Type;
  type.name = "Edit1";
  // The text is plain ASCII, so its UTF-8 form has one byte per character.
  type.text = WideToUtf8(TypedText());
  const std::vector<uihost::UiAction> actions{type};
  for (auto _ : state) {
    state.PauseTiming();
    auto typing = std::make_unique<TypingForm>();
    uihost::UiRunner runner(*typing->form, typing->clock);
    state.ResumeTiming();
    if (runner.Run(actions) != 0) state.SkipWithError(runner.Failure().c_str());
    state.PauseTiming();
    // Checked while the timer is stopped. Only the length is compared, so a lost character is
    // noticed but a wrong one is not.
    if (!typing->edit || typing->edit->Text().size() != TypedText().size()) state.SkipWithError("the edit lost text");
    typing.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(Typing_Runner)->Name("Typing/Runner100000")->Unit(benchmark::kMillisecond);

void Typing_PostedChars(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto typing = std::make_unique<TypingForm>();
    if (!typing->edit) {
      state.SkipWithError("no edit");
      break;
    }
    // Focus is set and its messages are pumped before the timer resumes, leaving only the
    // characters in the measured part.
    typing->edit->SetFocus();
    uihost::UiRunner::Pump();
    HWND edit = typing->edit->Handle();
    state.ResumeTiming();
    for (char16_t c : TypedText()) {
      // The last argument is the key's repeat count, 1. Pumping after each post keeps the queue as
      // short as in the runner's row, so the two differ only in how a character gets to the edit.
      PostMessage(edit, WM_CHAR, c, 1);
      uihost::UiRunner::Pump();
    }
    state.PauseTiming();
    if (typing->edit->Text().size() != TypedText().size()) state.SkipWithError("the edit lost text");
    typing.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(Typing_PostedChars)->Name("Typing/PostedChars100000")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pw

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("Text/Runs", "Text/CairoRuns", 1.3);
// Names here must be spelled exactly as given to Name() above. This row shares its baseline with
// Text/Runs although it makes one call per character, hence the wider limit.
PW_GOAL_RATIO("Text/PerCharacter", "Text/CairoRuns", 2);
PW_GOAL_RATIO("Paint/Form1000", "Paint/OneCanvas", 1.5);
PW_GOAL_RATIO("Blit/BitBlt", "Blit/Memcpy", 1.5);
PW_GOAL_RATIO("Messages/Posted", "Messages/Deque", 3);
PW_GOAL_RATIO("Typing/Runner100000", "Typing/PostedChars100000", 3);
