/*
 * Draws through the GDI layer into small bitmaps and reads the pixels back as a text picture, as
 * the box around the ink or as a whole pixel buffer. The fixture compares the number of GDI
 * objects before and after a test, so whatever a test creates has to go through Keep or be deleted
 * by the test itself. Text is also held against the measuring code and against widths taken
 * straight from FreeType, and some calls against the lines a recorder collects.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graphics/bitmap.h"
#include "platform/ui/gdi.h"
#include "platform/ui/text_measure.h"

namespace pw {
namespace {

// A COLORREF has red in its low byte, so kRed is 0x0000FF. The pixel values given to
// CreateBitmapOfSize further down run the other way, with red as 0xFF0000.
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0, kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A white 32-bit bitmap in a memory context, freed with its objects at the end.
class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { handles_ = GdiObjectCount(); }
  void TearDown() override {
    for (HGDIOBJ o : objects_) DeleteObject(o);
    // A test that did not call Make has only the kept objects to free.
    if (dc_) {
      // The bitmap is not in objects_, so it is swapped out of the context and deleted here.
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
      DeleteObject(bitmap_);
    }
    EXPECT_EQ(GdiObjectCount(), handles_) << "handles leaked";
  }
  // Call it at most once in a test: a second call would overwrite dc_, bitmap_ and previous_, and
  // the first set would no longer be freed.
  HDC Make(std::int32_t w, std::int32_t h, COLORREF fill = kWhite) {
    bitmap_ = CreateDIBSection(0, w, h, graphics::PixelFormat::Rgb32());
    dc_ = CreateCompatibleDC(0);
    previous_ = SelectObject(dc_, bitmap_);
    FillRect(dc_, {0, 0, w, h}, Keep(CreateSolidBrush(fill)));
    return dc_;
  }
  // Takes the object over until TearDown and returns the handle, so it can wrap the creating call.
  HGDIOBJ Keep(HGDIOBJ o) {
    objects_.push_back(o);
    return o;
  }
  // Reads through the context, so the viewport origin shifts the coordinates; reset the origin
  // before taking a Picture or an InkBox.
  COLORREF At(std::int32_t x, std::int32_t y) { return GetPixel(dc_, x, y); }
  // The rows of the bitmap as text: '#' for `ink`, '.' for anything else.
  std::string Picture(COLORREF ink) {
    BITMAP b;
    GetObject(bitmap_, b);
    std::string out;
    for (std::int32_t y = 0; y < b.bmHeight; ++y) {
      for (std::int32_t x = 0; x < b.bmWidth; ++x) out += At(x, y) == ink ? '#' : '.';
      out += '\n';
    }
    return out;
  }
  // The box around every pixel that is not `background`; empty when there is none.
  RECT InkBox(COLORREF background) {
    BITMAP b;
    GetObject(bitmap_, b);
    // Starts inside out, so the first pixel found sets all four sides. Right and bottom are
    // exclusive: a single pixel at (3, 4) gives {3, 4, 4, 5}.
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (std::int32_t y = 0; y < b.bmHeight; ++y)
      for (std::int32_t x = 0; x < b.bmWidth; ++x)
        if (At(x, y) != background)
          r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1), std::max(r.bottom, y + 1)};
    return r.left == INT32_MAX ? RECT{} : r;
  }

  HDC dc_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ previous_ = 0;

 private:
  std::vector<HGDIOBJ> objects_;
  std::int32_t handles_ = 0;
};

TEST_F(DrawingTest, FillsUnderClipsAndOrigins) {
  struct Case {
    const char* name;
    void (*clip)(HDC);
    const char* picture;
  };
  // Rectangles leave out their right and bottom edges. Excluding (1, 0, 4, 3) removes columns 1 to
  // 3 of rows 0 to 2, which leaves column 0 and the whole of row 3.
  const Case cases[] = {
      {"no clip", [](HDC) {}, "####\n####\n####\n####\n"},
      {"intersect", [](HDC dc) { IntersectClipRect(dc, 1, 1, 3, 3); }, "....\n.##.\n.##.\n....\n"},
      {"exclude", [](HDC dc) { ExcludeClipRect(dc, 1, 0, 4, 3); }, "#...\n#...\n#...\n####\n"},
      {"empty", [](HDC dc) { IntersectClipRect(dc, 2, 2, 2, 2); }, "....\n....\n....\n....\n"},
      {"inverted rectangle clips everything", [](HDC dc) { IntersectClipRect(dc, 3, 3, 1, 1); },
       "....\n....\n....\n....\n"},
      {"outside", [](HDC dc) { IntersectClipRect(dc, 10, 10, 20, 20); }, "....\n....\n....\n....\n"},
      {"union",
       [](HDC dc) {
         HRGN a = CreateRectRgn(0, 0, 1, 1), b = CreateRectRgn(3, 3, 4, 4);
         CombineRgn(a, a, b, RGN_OR);
         SelectClipRgn(dc, a);
         // The clip still holds after both regions are gone, because the context keeps its own
         // copy.
         DeleteObject(a);
         DeleteObject(b);
       },
       "#...\n....\n....\n...#\n"},
      {"origin moves the clip rectangle",
       [](HDC dc) {
         SetViewportOrgEx(dc, 1, 1, nullptr);
         // Clip rectangles are logical: with the origin at (1, 1), this one covers device columns
         // 1 and 2 of row 1.
         IntersectClipRect(dc, 0, 0, 2, 1);
       },
       "....\n.##.\n....\n....\n"},
  };
  Make(4, 4);
  HBRUSH red = Keep(CreateSolidBrush(kRed));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's clip and origin have to go before the white fill, or red pixels outside that
    // clip would stay for this case.
    SelectClipRgn(dc_, 0);
    SetViewportOrgEx(dc_, 0, 0, nullptr);
    FillRect(dc_, {0, 0, 4, 4}, GetStockObject(WHITE_BRUSH));
    c.clip(dc_);
    POINT origin;
    GetViewportOrgEx(dc_, origin);
    // Starts at minus the origin so as to reach device (0, 0). With the origin at (1, 1), logical
    // (-1, -1, 4, 4) is device (0, 0, 5, 5), which covers the bitmap.
    FillRect(dc_, {-origin.x, -origin.y, 4, 4}, red);
    SetViewportOrgEx(dc_, 0, 0, nullptr);
    EXPECT_EQ(Picture(kRed), c.picture);
  }
}

TEST_F(DrawingTest, ClipBoxIsInLogicalCoordinates) {
  Make(20, 10);
  RECT box;
  EXPECT_EQ(GetClipBox(dc_, box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{0, 0, 20, 10}));
  IntersectClipRect(dc_, 2, 3, 8, 9);
  SetViewportOrgEx(dc_, 1, 1, nullptr);
  EXPECT_EQ(GetClipBox(dc_, box), SIMPLEREGION);
  // The clip was set at device (2, 3, 8, 9) and does not move with the origin; taking (1, 1) off
  // gives its logical box.
  EXPECT_EQ(box, (RECT{1, 2, 7, 8}));
  // Cuts a hole inside the clip, so one rectangle no longer describes it.
  ExcludeClipRect(dc_, 3, 3, 4, 4);
  EXPECT_EQ(GetClipBox(dc_, box), COMPLEXREGION);
}

TEST_F(DrawingTest, LinesExcludeTheirEndAndPensDotAndInvert) {
  Make(6, 3);
  HPEN black = Keep(CreatePen(PS_SOLID, 1, kBlack));
  HGDIOBJ old = SelectObject(dc_, black);
  MoveToEx(dc_, 0, 0, nullptr);
  // Paints x 0 to 4 and leaves the end point white, hence the '.' that closes the first row.
  LineTo(dc_, 5, 0);
  HPEN dot = Keep(CreatePen(PS_DOT, 1, kBlack));
  SelectObject(dc_, dot);
  MoveToEx(dc_, 0, 1, nullptr);
  // The dotted pen paints every second pixel from the start: 0, 2 and 4.
  LineTo(dc_, 6, 1);
  SelectObject(dc_, GetStockObject(NULL_PEN));
  MoveToEx(dc_, 0, 2, nullptr);
  LineTo(dc_, 6, 2);
  EXPECT_EQ(Picture(kBlack), "#####.\n#.#.#.\n......\n");

  // The inverting pen twice gives the picture back.
  const std::string before = Picture(kBlack);
  SelectObject(dc_, black);
  SetROP2(dc_, R2_NOT);
  for (int i = 0; i < 2; ++i) {
    MoveToEx(dc_, 0, 2, nullptr);
    LineTo(dc_, 6, 0);
    // The picture has to change after the first pass, or a line that drew nothing would pass the
    // test as well.
    if (i == 0) {
      EXPECT_NE(Picture(kBlack), before);
    }
  }
  EXPECT_EQ(Picture(kBlack), before);
  SelectObject(dc_, old);
}

TEST_F(DrawingTest, FramesAndEdges) {
  Make(6, 5);
  FrameRect(dc_, {0, 0, 6, 5}, Keep(CreateSolidBrush(kBlue)));
  EXPECT_EQ(Picture(kBlue), "######\n#....#\n#....#\n#....#\n######\n");
  RECT r{0, 0, 6, 5};
  ASSERT_TRUE(DrawEdge(dc_, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  // BF_ADJUST takes the two-pixel border off each side, leaving the inside of the frame: 6 by 5
  // becomes (2, 2, 4, 3).
  EXPECT_EQ(r, (RECT{2, 2, 4, 3}));
  // Sunken: the outer ring's top-left is the shadow, its bottom-right the highlight; the inner
  // ring's top-left the dark shadow.
  EXPECT_EQ(At(0, 0), RGB(0xA0, 0xA0, 0xA0));
  EXPECT_EQ(At(5, 4), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(At(1, 1), RGB(0x69, 0x69, 0x69));
  EXPECT_EQ(At(4, 3), RGB(0xE3, 0xE3, 0xE3));
}

TEST_F(DrawingTest, TextCellsAgreeWithTheMeasurement) {
  Make(200, 40);
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 10;
  HFONT font = Keep(CreateFontIndirectW(f));
  ASSERT_NE(font, 0);
  SelectObject(dc_, font);
  // The same face and size, reached through the measuring code instead of the context. If the two
  // disagreed, a layout computed with one would not fit what the other draws.
  ui::FontSpec spec;
  spec.Name = u"Courier New";
  spec.Size = 10;
  ui::MeasuredFont measured(spec);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc_, tm));
  EXPECT_EQ(tm.tmHeight, measured.Height());
  EXPECT_EQ(tm.tmAscent, measured.Ascent());
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Hello", 5, size));
  EXPECT_EQ(size.cx, measured.TextWidth(u"Hello"));

  // Opaque: the box the advances wide and the font's height high, in the background colour.
  SetBkColor(dc_, kBlue);
  SetTextColor(dc_, kWhite);
  ASSERT_TRUE(TextOutW(dc_, 10, 5, u"Hello", 5));
  // The letters are as white as the bitmap, so the box found is that of the blue background behind
  // them.
  RECT box = InkBox(kWhite);
  EXPECT_EQ(box, (RECT{10, 5, 10 + size.cx, 5 + tm.tmHeight}));
  EXPECT_EQ(At(10, 5), kBlue);
}

// The hinted advance of a unit as FreeType gives it, from faces opened here apart from the fonts
// under test: in the font's own file, or, for a character from U+0080 on that the file lacks, in
// its fallback file; the missing-glyph mark's without one.
class ReferenceWidths {
 public:
  ReferenceWidths(const std::string& file, std::int32_t pixels) : pixels_(pixels) {
    FT_Init_FreeType(&library_);
    own_ = Open(file);
  }
  ~ReferenceWidths() {
    // The faces go before the library, because FT_Done_FreeType releases whatever faces are left
    // and closing them after it would touch freed memory. An entry is null where a file did not
    // open.
    for (auto& [file, face] : faces_)
      if (face) FT_Done_Face(face);
    FT_Done_FreeType(library_);
  }
  std::int32_t Of(char16_t c) {
    if (c >= 0x80 && FT_Get_Char_Index(own_, c) == 0)
      if (const std::string file = ui::FallbackFontFile(c); !file.empty())
        if (FT_Face fallback = Open(file); fallback && FT_Load_Char(fallback, c, FT_LOAD_DEFAULT) == 0)
          return static_cast<std::int32_t>((fallback->glyph->advance.x + 32) >> 6);
    // Reached also when the fallback file does not open or its glyph does not load. For a
    // character the font lacks, this loads the missing-glyph mark.
    if (FT_Load_Char(own_, c, FT_LOAD_DEFAULT) != 0) return 0;
    // Advances come in 64ths of a pixel; adding 32 before the shift rounds to the nearest pixel.
    // An advance of 480, or 7.5 pixels, gives 512 >> 6 = 8.
    return static_cast<std::int32_t>((own_->glyph->advance.x + 32) >> 6);
  }

 private:
  // Keeps one face for each file, sized when it is first opened. A file that fails leaves a null
  // entry and is tried again on the next call.
  FT_Face Open(const std::string& file) {
    auto& face = faces_[file];
    if (!face && FT_New_Face(library_, file.c_str(), 0, &face) == 0)
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels_));
    return face;
  }
  std::int32_t pixels_;
  FT_Library library_ = nullptr;
  // Also held in faces_, which closes it, so the destructor does not close it separately.
  FT_Face own_ = nullptr;
  std::map<std::string, FT_Face> faces_;
};

// Measured fonts of one file and size share one face and the widths it found. Fonts made at a
// size nothing else here uses, measured first from four threads at once (each from its own
// font, in its own order), give every unit (a fixed text, then seeded random units of the BMP
// outside the surrogates) the width FreeType gives it, fallback faces' characters included; the
// drawing layer measures the same.
TEST_F(DrawingTest, FontsOfOneFaceMeasureAlikeFromManyThreads) {
  Make(40, 40);
  std::u16string text = u"Hello, w\u00F6rld! \u03A9\u03BC\u03AD\u03B3\u03B1 \u6F22\u5B57 tab\tend 0123456789";
  // The fixed seed gives the same units on every run, so a failure can be repeated. Plain % keeps
  // them the same across standard libraries, which uniform_int_distribution does not promise.
  std::mt19937 random(29);
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x20, 0x7E}, {0xA0, 0x52F}, {0x4E00, 0x9FFF}, {0x80, 0xD7FF}, {0xE000, 0xFFFD}};
  for (int k = 0; k < 300; ++k) {
    // Picking a range first gives the 95 ASCII units as large a share as the 20992 of the CJK
    // range. Both ends are included, hence the + 1 below.
    const auto [low, high] = ranges[random() % std::size(ranges)];
    text += static_cast<char16_t>(low + random() % (high - low + 1));
  }
  ui::FontSpec spec;
  spec.Name = u"Tahoma";
  spec.Size = 29;
  std::vector<std::vector<std::int32_t>> widths(4);
  {
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while the threads run.
    for (std::size_t t = 0; t < widths.size(); ++t)
      threads.emplace_back([&, t] {
        const ui::MeasuredFont font(spec);
        // Each thread writes only its own inner vector, and the outer one already has its full
        // size, so no lock is needed here.
        auto& w = widths[t];
        // No unit is expected to measure -1, so one that was passed over shows up as a mismatch.
        w.assign(text.size(), -1);
        for (std::size_t k = 0; k < text.size(); ++k) {
          // Odd threads run from the end backwards, so the shared face is asked for different
          // units at the same time.
          const std::size_t i = t % 2 ? text.size() - 1 - k : k;
          w[i] = font.CharWidth(text[i]);
        }
      });
    for (auto& thread : threads) thread.join();
  }
  const ui::MeasuredFont font(spec);
  // Made from the file and pixel size the font itself reports, and used by this thread alone.
  ReferenceWidths reference(font.File(), font.PixelSize());
  LOGFONTW f;
  f.faceName = spec.Name;
  f.points = spec.Size;
  SelectObject(dc_, Keep(CreateFontIndirectW(f)));
  for (std::size_t i = 0; i < text.size(); ++i) {
    SIZE size;
    // One unit at a time, so the extent is that unit's advance and nothing else.
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, &text[i], 1, size));
    const std::int32_t expected = reference.Of(text[i]);
    for (std::size_t t = 0; t < widths.size(); ++t)
      EXPECT_EQ(widths[t][i], expected) << "unit " << i << " (U+" << std::hex << static_cast<int>(text[i])
                                        << "), thread " << t;
    EXPECT_EQ(size.cx, expected) << "unit " << i << " (U+" << std::hex << static_cast<int>(text[i]) << "), drawn";
  }
  // Without a fallback font, both sides of the loop above could agree on the missing-glyph mark;
  // this shows that a real fallback glyph was measured.
  EXPECT_GT(widths[0][text.find(u'\u6F22')], widths[0][text.find(u'H')]) << "the CJK unit comes from its fallback face";
}

TEST_F(DrawingTest, EveryGlyphsInkStaysInsideItsCell) {
  Make(40, 40);
  for (bool bold : {false, true}) {
    LOGFONTW f;
    f.faceName = u"Tahoma";
    f.points = 12;
    f.bold = bold;
    HFONT font = Keep(CreateFontIndirectW(f));
    SelectObject(dc_, font);
    SetBkMode(dc_, TRANSPARENT);
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, tm);
    for (char16_t c : std::u16string(u"AgjWy|_[]Q@")) {
      SCOPED_TRACE(std::string(1, static_cast<char>(c)) + (bold ? " bold" : ""));
      // Wipes the previous glyph, which would otherwise widen the ink box.
      FillRect(dc_, {0, 0, 40, 40}, GetStockObject(WHITE_BRUSH));
      SIZE s;
      GetTextExtentPoint32W(dc_, &c, 1, s);
      TextOutW(dc_, 10, 10, &c, 1);
      const RECT ink = InkBox(kWhite);
      ASSERT_FALSE(ink.Empty());
      // One pixel of overhang is allowed to the left and right, none above or below the cell.
      EXPECT_GE(ink.left, 10 - 1);
      EXPECT_LE(ink.right, 10 + s.cx + 1);
      EXPECT_GE(ink.top, 10);
      EXPECT_LE(ink.bottom, 10 + tm.tmHeight);
    }
  }
}

TEST_F(DrawingTest, TransparentTextKeepsTheGradientAndClippedTextStaysInside) {
  Make(60, 20);
  // Each column gets its own colour, so even a shift by one pixel would show. The largest red
  // value is 59 * 4 = 236, which still fits a byte.
  for (std::int32_t x = 0; x < 60; ++x) FillRect(dc_, {x, 0, x + 1, 20}, Keep(CreateSolidBrush(RGB(x * 4, 100, 200))));
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kBlack);
  TextOutW(dc_, 2, 2, u"W", 1);
  // Away from the glyph the gradient is untouched.
  EXPECT_EQ(At(40, 10), RGB(160, 100, 200));
  // Clipped to a rectangle: nothing outside it changes.
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, kRed);
  const RECT clip{30, 3, 36, 12};
  // Starts at x 28, left of the clip, so the text is cut at the clip's left edge as well as at its
  // right.
  ExtTextOutW(dc_, 28, 2, ETO_CLIPPED, &clip, u"MMMM", 4, nullptr);
  // Starts at column 26 to stay clear of the W drawn at x 2, whose pixels no longer match the
  // gradient.
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 26; x < 60; ++x) {
      const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
      if (!inside) {
        EXPECT_EQ(At(x, y), RGB(x * 4, 100, 200)) << x << "," << y;
      }
    }
  // Shows that the clipped call did paint; drawing nothing would have passed the loop above.
  EXPECT_EQ(At(30, 3), kRed);
}

TEST_F(DrawingTest, UnderlineAndStrikeOutUseTheTextColour) {
  Make(80, 30);
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 12;
  f.underline = true;
  HFONT under = Keep(CreateFontIndirectW(f));
  SelectObject(dc_, under);
  SetTextColor(dc_, kRed);
  TEXTMETRICW tm;
  GetTextMetricsW(dc_, tm);
  TextOutW(dc_, 0, 0, u"    ", 4);  // spaces: only the line is drawn
  RECT ink = InkBox(kWhite);
  EXPECT_EQ(ink.left, 0);
  // The underline lies at or below the baseline, which is tmAscent rows down, and inside the cell;
  // the strike-out further on has to end above the baseline.
  EXPECT_GT(ink.top, tm.tmAscent - 1);
  EXPECT_LT(ink.bottom, tm.tmHeight + 1);
  EXPECT_EQ(At(5, ink.top), kRed);
  FillRect(dc_, {0, 0, 80, 30}, GetStockObject(WHITE_BRUSH));
  f.underline = false;
  f.strikeOut = true;
  // Changing `f` does not touch the font already made from it, so striking out takes a new one.
  SelectObject(dc_, Keep(CreateFontIndirectW(f)));
  TextOutW(dc_, 0, 0, u"    ", 4);
  ink = InkBox(kWhite);
  EXPECT_LT(ink.bottom, tm.tmAscent);
  EXPECT_GT(ink.top, 0);
}

TEST_F(DrawingTest, PerCharacterCallsDrawWhatOneCallDraws) {
  // The layer may draw consecutive calls together; the pixels are the same.
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 10;
  Make(200, 20);
  HFONT font = Keep(CreateFontIndirectW(f));
  SelectObject(dc_, font);
  const std::u16string text = u"int main() { return 0; }";
  SetBkColor(dc_, RGB(250, 250, 200));
  TextOutW(dc_, 3, 2, text.data(), static_cast<std::int32_t>(text.size()));
  GdiFlush();
  BitmapData whole;
  GetBitmapData(bitmap_, whole);
  FillRect(dc_, {0, 0, 200, 20}, GetStockObject(WHITE_BRUSH));
  SIZE cell;
  GetTextExtentPoint32W(dc_, u"x", 1, cell);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cell i runs from 3 + i * cx to 3 + (i + 1) * cx, so the cells meet without gaps. That equals
    // one call only because Courier New gives each character the same width.
    const RECT r{3 + static_cast<std::int32_t>(i) * cell.cx, 2, 3 + static_cast<std::int32_t>(i + 1) * cell.cx,
                 2 + cell.cy};
    // ETO_OPAQUE fills each cell with the background colour, as the opaque mode does behind the
    // single call.
    ExtTextOutW(dc_, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, &text[i], 1, nullptr);
  }
  BitmapData single;
  GetBitmapData(bitmap_, single);
  EXPECT_EQ(single.pixels, whole.pixels);
}

TEST_F(DrawingTest, ATextRunningFarPastTheEdgeDrawsWhatItsVisiblePartDraws) {
  // A long line (an edit's 100 000 typed characters) costs what shows: the pixels are those of
  // its first characters, background and underline included.
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 10;
  f.underline = true;
  Make(200, 20);
  SelectObject(dc_, Keep(CreateFontIndirectW(f)));
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(250, 250, 200));
  std::u16string text;
  while (text.size() < 100000) text += u"Wide line {x} ";
  // Begins left of the bitmap and ends far to its right, so both ends are cut. The short call
  // below uses the same start, which keeps the characters in the same columns.
  TextOutW(dc_, -5, 2, text.data(), static_cast<std::int32_t>(text.size()));
  GdiFlush();
  BitmapData whole;
  GetBitmapData(bitmap_, whole);
  FillRect(dc_, {0, 0, 200, 20}, GetStockObject(WHITE_BRUSH));
  TextOutW(dc_, -5, 2, text.data(), 40);  // wider than the bitmap
  GdiFlush();
  BitmapData shown;
  GetBitmapData(bitmap_, shown);
  EXPECT_EQ(shown.pixels, whole.pixels);
}

TEST_F(DrawingTest, TheRecordingTapWritesOneLinePerCall) {
  Make(20, 20);
  std::vector<std::string> lines;
  SetDrawingRecorder(dc_, [&](const std::string& line) { lines.push_back(line); });
  LOGFONTW f;
  f.faceName = u"Courier New";
  f.points = 10;
  f.bold = true;
  SelectObject(dc_, Keep(CreateFontIndirectW(f)));
  SetTextColor(dc_, RGB(0, 0, 0x80));
  SetBkMode(dc_, TRANSPARENT);
  TextOutW(dc_, 3, 4, u"x\"", 2);
  FillRect(dc_, {0, 0, 2, 8}, Keep(CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0))));
  MoveToEx(dc_, 1, 1, nullptr);
  LineTo(dc_, 5, 1);
  IntersectClipRect(dc_, 0, 0, 4, 4);
  // Ends the recording, so the "y" drawn next must not appear among the lines.
  SetDrawingRecorder(dc_, nullptr);
  TextOutW(dc_, 0, 0, u"y", 1);
  // Colours are written as RRGGBB, a quote in the text is escaped, and "line" repeats the start
  // point that MoveToEx set.
  const std::vector<std::string> expected = {
      "font \"Courier New\" 10 b", "textcolor 000080", "bkmode transparent", "text 3 4 \"x\\\"\"",
      "fill 0 0 2 8 F0F0F0",       "move 1 1",         "line 1 1 5 1",       "clip and 0 0 4 4"};
  EXPECT_EQ(lines, expected);
}

TEST_F(DrawingTest, TransparentBitmapsThroughTheOriginAndClipAndBlitsOnTheTap) {
  Make(8, 6);
  // A 3 x 2 bitmap whose bottom-left colour (blue) is transparent.
  HBITMAP glyph = static_cast<HBITMAP>(Keep(CreateBitmapOfSize(3, 2,
                                                               {0xFF0000, 0x0000FF, 0xFF0000,  //
                                                                0x0000FF, 0xFF0000, 0x0000FF})));
  std::vector<std::string> lines;
  SetDrawingRecorder(dc_, [&](const std::string& line) { lines.push_back(line); });
  SetViewportOrgEx(dc_, 1, 1, nullptr);
  IntersectClipRect(dc_, 0, 0, 2, 10);  // logical columns 0 and 1 only
  EXPECT_TRUE(DrawTransparentBitmap(dc_, 0, 0, glyph));
  EXPECT_FALSE(DrawTransparentBitmap(dc_, 0, 0, 0));
  SelectClipRgn(dc_, 0);
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  // The glyph's first row is red in columns 0 and 2, but the clip cuts column 2, so only device
  // (1, 1) is painted. The second row is red in column 1 alone, which is device (2, 2).
  EXPECT_EQ(Picture(RGB(0xFF, 0, 0)),
            "........\n"
            ".#......\n"
            "..#.....\n"
            "........\n"
            "........\n"
            "........\n");
  HDC other = CreateCompatibleDC(0);
  // A bitmap can be a blit's source only through a context that holds it; it is swapped out again
  // before that context goes.
  HGDIOBJ before = SelectObject(other, glyph);
  EXPECT_TRUE(BitBlt(dc_, 4, 3, 3, 2, other, 0, 0, SRCCOPY));
  SelectObject(other, before);
  DeleteDC(other);
  SetDrawingRecorder(dc_, nullptr);
  EXPECT_EQ(lines[2], "glyph 0 0 3 2");
  EXPECT_EQ(lines.back(), "blit 4 3 3 2 0 0");
  // Device (5, 3) is the glyph's pixel (1, 0), the blue that transparent drawing leaves out.
  EXPECT_EQ(At(5, 3), RGB(0, 0, 0xFF)) << "a blit copies every pixel";
}

TEST_F(DrawingTest, RegionsCombineAndReportTheirKind) {
  // The two squares overlap in (5, 5, 10, 10). `d` starts empty and only receives results, as
  // CombineRgn needs an existing region to write to.
  HRGN a = Keep(CreateRectRgn(0, 0, 10, 10)), b = Keep(CreateRectRgn(5, 5, 15, 15)),
       d = Keep(CreateRectRgn(0, 0, 0, 0));
  struct Case {
    std::int32_t op, kind;
    RECT box;
  } cases[] = {{RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},
               {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}},
               {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}},
               {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}},
               {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}}};
  // AND leaves the overlap, a single rectangle. DIFF leaves an L shape, which is complex although
  // its box is still that of `a`.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(CombineRgn(d, a, b, c.op), c.kind);
    RECT box;
    GetRgnBox(d, box);
    EXPECT_EQ(box, c.box);
  }
  CombineRgn(d, a, b, RGN_XOR);
  // (7, 7) lies in both squares, so XOR drops it; (12, 12) lies only in `b`.
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  EXPECT_TRUE(PtInRegion(d, 12, 12));
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, 12345, RGN_OR), ERROR);
}

TEST_F(DrawingTest, StockObjectsAndBadHandles) {
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), OBJ_FONT);
  // Deleting a stock object reports success but does nothing, as the next check shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
  // A handle that names no object makes a call fail with 0 or false instead of drawing.
  EXPECT_EQ(FillRect(777777, {0, 0, 1, 1}, GetStockObject(BLACK_BRUSH)), 0);
  EXPECT_FALSE(TextOutW(777777, 0, 0, u"x", 1));
  Make(2, 2);
  EXPECT_EQ(FillRect(dc_, {0, 0, 1, 1}, 777777), 0);
  EXPECT_FALSE(TextOutW(dc_, 0, 0, nullptr, 1));
  // A 24-bit bitmap takes only copies.
  HBITMAP b24 = Keep(CreateDIBSection(0, 4, 4, graphics::PixelFormat::Rgb24()));
  HDC other = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(other, b24);
  EXPECT_FALSE(TextOutW(other, 0, 0, u"x", 1));
  EXPECT_TRUE(BitBlt(other, 0, 0, 2, 2, dc_, 0, 0, SRCCOPY));
  // Frees b24 from the context, so that TearDown can delete it.
  SelectObject(other, old);
  DeleteDC(other);
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// Coordinates anywhere in 32 bits, with an origin added, draw what lies inside and nothing else.
TEST(DrawingEdgesTest, ExtremeCoordinatesWithAnOrigin) {
  // There is no fixture here, so the test restores the context and deletes its objects itself.
  HBITMAP b = CreateDIBSection(0, 4, 4, graphics::PixelFormat::Rgb32());
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, b);
  SetViewportOrgEx(dc, 2, 2, nullptr);
  // With the origin at 2, the right edge becomes INT32_MAX + 2, which does not fit in 32 bits; the
  // fill still has to cover the bitmap.
  EXPECT_EQ(FillRect(dc, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, GetStockObject(WHITE_BRUSH)), 1);
  // With the origin at (2, 2), this is device pixel (0, 0).
  EXPECT_EQ(GetPixel(dc, -2, -2), RGB(255, 255, 255));
  // Leaves nothing of the bitmap inside the clip. The calls below still answer true: success means
  // that the call was accepted, not that a pixel changed.
  IntersectClipRect(dc, INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX);
  // The line spans 2^32 - 1 in both directions, so even the difference between its end points does
  // not fit in 32 signed bits.
  MoveToEx(dc, INT32_MAX, INT32_MIN, nullptr);
  EXPECT_TRUE(LineTo(dc, INT32_MIN, INT32_MAX));
  EXPECT_TRUE(TextOutW(dc, INT32_MAX, INT32_MAX, u"x", 1));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
}

}  // namespace
}  // namespace pw
