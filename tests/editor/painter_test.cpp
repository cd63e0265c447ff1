// The painter: its layout arithmetic, the line layout, and what it draws as the recording tap
// sees it.
#include "editor/control/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/editor/painter_fixture.h"

namespace pw::editor {
namespace {

using testing::PainterFixture;
// The largest coordinate, which stands for "beyond the right end" when a width would overflow.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// These tests check numbers, not drawing. An empty BeginPaint and EndPaint pair makes the painter
// take in the properties and the context, after which its measures can be asked.
class PainterLayoutTest : public PainterFixture {};

TEST_F(PainterLayoutTest, LeftSideArithmetic) {
  Open(u"ab\n\n");
  TateFontManager& fm = painter().FontManager();
  // The font must be selected and measured first, since the expected widths below are computed
  // from the same font manager.
  painter().UpdateFont();
  // The numbers keep kLineNumberMargin pixels off the left edge.
  const std::int32_t zero = kLineNumberMargin + fm.TextWidth(u"0", true, false);
  // Any five-digit number would do in a fixed-pitch font; this one is the last number of the
  // five-digit cases.
  const std::int32_t five = kLineNumberMargin + fm.TextWidth(u"12345", true, false);
  struct Case {
    const char* name;
    bool gutter, numbers, outlining;
    std::int32_t icons, lines, startFrom, depth;
    std::int32_t numbersWidth, gutterWidth;
  };
  // An icon takes 14 pixels, so two need 28, and the number column is the wider of icons and
  // digits. The gutter adds 3 and is at least 16. An outline level adds 14: depth 2 gives 31 + 28
  // = 59. The last number is start + lines - 1, so 12346 lines from 0 end at the same 12345 as
  // 12345 lines from 1.
  const Case cases[] = {
      {"hidden gutter", false, true, true, 2, 10, 1, 0, 28, 0},
      {"no numbers, no icons: the minimum", true, false, true, 0, 10, 1, 0, 0, 16},
      {"0 lines: as wide as 0", true, true, true, 0, 0, 1, 0, zero, std::max(zero + 3, 16)},
      {"0 lines: the icons when wider", true, true, true, 2, 0, 1, 0, 28, 31},
      {"the last number", true, true, true, 0, 12345, 1, 0, five, five + 3},
      {"start from 0", true, true, true, 0, 12346, 0, 0, five, five + 3},
      {"outline depth widens", true, true, true, 2, 10, 1, 2, 28, 31 + 28},
      {"outline depth without outlining", true, true, false, 2, 10, 1, 2, 28, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    props.Gutter().SetVisible(c.gutter);
    props.Gutter().LineNumbers().SetVisible(c.numbers);
    props.Gutter().LineNumbers().SetStartFrom(c.startFrom);
    props.Gutter().SetIconCapasity(c.icons);
    props.Preferences().SetUseOutlining(c.outlining);
    context().LineCount = c.lines;
    context().OutlineDepth = c.depth;
    context().PaintRect = area;
    painter().BeginPaint(highlighter.get());  // resets the cached width
    painter().EndPaint();
    EXPECT_EQ(painter().LineNumbersWidth(), c.numbersWidth);
    EXPECT_EQ(painter().GutterWidth(), c.gutterWidth);
    // The text keeps two pixels off the gutter, also when the gutter is hidden and its width is 0.
    EXPECT_EQ(painter().TextLeft(), c.gutterWidth + 2);
  }
}

TEST_F(PainterLayoutTest, ColumnsOriginMarginAndGutterTests) {
  Open(u"ab\n");
  context().LineCount = 1;
  // The rectangle starts at x 5 so that a point at x 4 is outside the painted area yet left of the
  // gutter's edge.
  context().PaintRect = {5, 0, 400, 200};
  painter().BeginPaint(highlighter.get());
  painter().EndPaint();
  const std::int32_t cw = painter().CharWidth();
  ASSERT_GT(cw, 1);
  EXPECT_EQ(painter().ColumnsToPixels(10), 10 * cw);
  // A column this close to the largest integer goes straight to the end value.
  EXPECT_EQ(painter().ColumnsToPixels(0x7FFFFF9C), kMax);
  EXPECT_EQ(painter().ColumnsToPixels(0x7FFFFF9B), kMax);  // saturates instead of wrapping
  // This is 2 to the power 28: with cells of eight pixels or more the product reaches 2 to the
  // power 31, one more than the type holds.
  EXPECT_EQ(painter().ColumnsToPixels(0x10000000), kMax);
  const std::int32_t left = painter().TextLeft();
  EXPECT_EQ(painter().TextOrigin(), left);
  // Scrolling moves the origin left by whole cells; TextLeft stays where it is.
  context().LeftColumn = 3;
  EXPECT_EQ(painter().TextOrigin(), left - 3 * cw);
  // The margin is a pixel distance from the scrolled origin, 500 unless set.
  EXPECT_EQ(painter().RightMarginX(), left - 3 * cw + 500);
  // The setter takes an x on the canvas and turns it back into that distance, undoing the scroll:
  // 640 is stored, not the x passed in.
  painter().SetRightMarginX(left - 3 * cw + 640);
  EXPECT_EQ(props.RightMargin().Position(), 640);
  context().LeftColumn = 0;
  // Outline levels from the line-number column (28 wide with two icons), division toward zero.
  EXPECT_EQ(painter().LineNumbersWidth(), 28);
  // The level is (x - 28) / 14 + 1. At 42 that is 14 / 14 + 1 = 2. At 27 it is -1 / 14 + 1, and
  // since the quotient is cut to 0 the answer is 1, where rounding down would give 0.
  for (auto [x, level] : {std::pair{28, 1}, {41, 1}, {42, 2}, {27, 1}, {14, 0}, {0, -1}})
    EXPECT_EQ(painter().OutlineLevelAt(x), level) << x;
  const std::int32_t gutter = painter().GutterWidth();
  // The gutter's right edge is exclusive: its last pixel is at width - 1.
  EXPECT_TRUE(painter().IsInGutter({gutter - 1, 3}));
  EXPECT_FALSE(painter().IsInGutter({gutter, 3}));
  EXPECT_FALSE(painter().IsInGutter({4, 3}));  // left of the paint rectangle
  props.Gutter().SetVisible(false);
  EXPECT_FALSE(painter().IsInGutter({6, 3}));
}

TEST_F(PainterLayoutTest, LineLayoutAndTheXOfAColumn) {
  Open(u"ab\tc\n");
  TateHLRow& row = *source->Strings().GetRow(0);
  painter().UpdateFont();
  // The tab stands at column 2 and reaches column 4, so four characters become five cells. The
  // layout works on this expanded text.
  const WideString expanded = source->TabStops().ExpandTabs(source->Strings().Get(0));  // "ab  c"
  ASSERT_EQ(expanded, u"ab  c");
  ASSERT_TRUE(row.GetNeedsLayout());
  LayoutLine(row, expanded, painter().FontManager(), &highlighter->GetStyles());
  EXPECT_FALSE(row.GetNeedsLayout());
  ASSERT_EQ(row.GetCount(), 10);  // the text, a blank, a carriage return and three more
  const std::int32_t cw = painter().CharWidth();
  // Places are counted from 1 but stored from index 0, and the first lies at 0. In a fixed-pitch
  // font place i is i - 1 cells in.
  for (std::int32_t i = 1; i <= row.GetCount(); ++i)
    EXPECT_EQ(row.Entries[static_cast<std::size_t>(i - 1)].X, (i - 1) * cw);
  // A layout runs only while the row needs one.
  row.Entries[1].X = 999;
  // The 999 planted above must survive this call: the row no longer asks for a layout, so its
  // places are not measured again.
  LayoutLine(row, expanded, painter().FontManager(), &highlighter->GetStyles());
  EXPECT_EQ(row.Entries[1].X, 999);
  // The true value is put back because ColumnX below reads these places.
  row.Entries[1].X = cw;

  // ColumnX reads the row and its first character from the context, so a test can ask about a row
  // without painting it.
  context().Row = &row;
  context().FirstChar = 1;
  context().LineCount = 1;
  context().PaintRect = area;
  painter().BeginPaint(highlighter.get());
  painter().EndPaint();
  const std::int32_t left = painter().TextLeft();
  // Marks off: n = count - 3 = 7, so columns from 6 on give the x of place 6 (the text's end + 1).
  struct Case {
    std::int32_t column, x;
  };
  // Column 5 is place 6, at 5 cells. Column 6 and beyond stop at that same place, and a negative
  // column falls back to the first one. The two huge columns are not clamped to the text but
  // answer the largest coordinate.
  for (const Case& c : {Case{0, left},
                        {1, left + cw},
                        {5, left + 5 * cw},
                        {6, left + 5 * cw},
                        {100, left + 5 * cw},
                        {-1, left},
                        {kEndColumn, kMax},
                        {kMax, kMax}})
    EXPECT_EQ(painter().ColumnX(c.column), c.x) << c.column;
  // Marks make one more place reachable, so column 6 now has its own x at 6 cells and column 100
  // stops there.
  props.Preferences().SetPaintFormattingMarks(true);  // n = count - 2 = 8
  EXPECT_EQ(painter().ColumnX(6), left + 6 * cw);
  EXPECT_EQ(painter().ColumnX(100), left + 6 * cw);
  props.Preferences().SetPaintFormattingMarks(false);
  // A continuation row starting at character 3 is laid out from it.
  context().FirstChar = 3;
  // Character 3 is column 2, which now sits at the text's left edge; column 4 is two cells further
  // on.
  EXPECT_EQ(painter().ColumnX(2), left);
  EXPECT_EQ(painter().ColumnX(4), left + 2 * cw);
  EXPECT_EQ(painter().ColumnX(0), left);  // before the row: never left of the text
  // A short layout (a row without places) gives the text origin.
  TateHLRow empty(nullptr, nullptr);
  // With no places to look up, neither the first column nor a later one may index into the row.
  context().Row = &empty;
  context().FirstChar = 1;
  context().LeftColumn = 0;
  EXPECT_EQ(painter().ColumnX(0), left);
  EXPECT_EQ(painter().ColumnX(7), left);
}

TEST_F(PainterLayoutTest, BoldStylesMeasureBold) {
  Open(u"int x;\n");
  TateHLRow& row = *source->Strings().GetRow(0);
  painter().UpdateFont();
  TateFontManager& fm = painter().FontManager();
  // LayoutLine skips a row that is already laid out, so the row is marked for a new layout before
  // the bold style is measured.
  row.Invalidate();
  Style(u"Keyword")->SetFontStyle(fsBold);
  LayoutLine(row, u"int x;", fm, &highlighter->GetStyles());
  const std::int32_t boldWidth = fm.CharWidth(u'i', true) + fm.CharWidth(u'n', true) + fm.CharWidth(u't', true);
  // Index 3 is the blank after the keyword, so its x is the sum of the three letters before it,
  // measured in bold.
  EXPECT_EQ(row.Entries[3].X, boldWidth);
}

TEST_F(PainterLayoutTest, OneUnitIsOneCellAlsoWithoutAGlyph) {
  Open(u"x\n");
  painter().UpdateFont();
  TateFontManager& fm = painter().FontManager();
  TateHLRow row(nullptr, nullptr);
  // Half of a surrogate pair is no character by itself, but it is still one unit of the line and
  // must take one place, or later columns would shift.
  const WideString text = {u'a', static_cast<char16_t>(0xD800), u'b'};  // a lone surrogate between
  // No style list is given, so the regular widths apply.
  LayoutLine(row, text, fm, nullptr);
  // Three units and the same five extra places as in a longer line.
  ASSERT_EQ(row.GetCount(), 8);
  const std::int32_t mark = fm.CharWidth(0xD800, false);
  EXPECT_GT(mark, 0) << "measured as the missing-glyph mark";
  EXPECT_EQ(row.Entries[2].X, fm.CharWidth(u'a', false) + mark);
}

// These tests compare the calls recorded on the off-screen context. Record paints once unrecorded
// and then resets the colours, so the first character has to set its own.
class PainterCallsTest : public PainterFixture {};

TEST_F(PainterCallsTest, StylesAndColoursAreSetOnlyOnChange) {
  Open(u"int abc;\n");
  // Without the gutter there are no numbers in the record and the text starts at x 2.
  props.Gutter().SetVisible(false);
  const auto lines = Record();
  // "int" (bold navy), " abc" (plain), ";" (maroon): one font per change of style.
  std::vector<std::string> seen;
  // Fonts, text colours and characters are kept in their recorded order, because the point is
  // which characters a setting comes before.
  for (const auto& l : lines)
    if (l.rfind("font ", 0) == 0 || l.rfind("textcolor ", 0) == 0 || l.rfind("text ", 0) == 0) seen.push_back(l);
  const std::int32_t cw = painter().CharWidth();
  auto at = [&](int i, const char* ch) { return "text " + std::to_string(2 + i * cw) + " 0 \"" + ch + "\""; };
  // Characters are drawn one by one, but a font or colour is recorded just where it differs from
  // the last: the blank sets black and "abc" follows without another call. The symbol keeps the
  // font and changes the colour alone.
  const std::vector<std::string> expected = {"font \"Courier New\" 10 b",
                                             "textcolor 000080",
                                             at(0, "i"),
                                             at(1, "n"),
                                             at(2, "t"),
                                             "font \"Courier New\" 10",
                                             "textcolor 000000",
                                             at(3, " "),
                                             at(4, "a"),
                                             at(5, "b"),
                                             at(6, "c"),
                                             "textcolor 800000",
                                             at(7, ";")};
  EXPECT_EQ(seen, expected);
}

TEST_F(PainterCallsTest, OpaqueOnlyWhenTheBackgroundDiffersAndItalicMovesUpLeft) {
  Open(u"int abc;\n");
  props.Gutter().SetVisible(false);
  // A style background equal to the content's needs no opaque text, as the row was already filled
  // with that colour.
  Style(u"Keyword")->SetBackColor(props.BackGround().StartColor());  // the content's: transparent
  Style(u"Identifier")->SetBackColor(0x00FFFF);                      // yellow: opaque
  Style(u"Symbol")->SetFontStyle(fsItalic);
  const auto lines = Record();
  // The prefix catches both the mode and the colour calls, so their order relative to each other
  // is checked too.
  const auto modes = Starting(lines, "bk");
  // From the first character: transparent for "int", the space's own none, then yellow.
  EXPECT_EQ(modes,
            (std::vector<std::string>{"bkmode transparent", "bkmode opaque", "bkcolor FFFF00", "bkmode transparent"}));
  // Bold for the keyword, regular for the blank and the name, italic for the symbol.
  EXPECT_EQ(Starting(lines, "font ").size(), 3u);
  const std::int32_t cw = painter().CharWidth();
  // The semicolon is the eighth character, so its cell starts 7 widths after x 2; italics shift it
  // by one pixel in both directions.
  EXPECT_TRUE(Has(lines, "text " + std::to_string(2 + 7 * cw - 1) + " -1 \";\"")) << "italic one left, one up";
}

TEST_F(PainterCallsTest, OverridesFirstMatchWins) {
  Open(u"(x)\n");
  props.Gutter().SetVisible(false);
  props.Preferences().SetPaintFormattingMarks(false);
  const TRect all{0, 0, 3, 0};  // characters 1..3 of row 0
  struct Case {
    const char* name;
    bool search, hyper, selection;
    std::string colour;
    bool underline;
  };
  // The three overrides cover the same characters and drop out one after another from the top, so
  // a row shows which of the remaining ones wins. The underline tells whether the hyperlink's
  // style came through as well.
  const Case cases[] = {
      {"search over all", true, true, true, "textcolor 00FF00", false},
      {"hyperlink over the selection", false, true, true, "textcolor 0000FF", true},
      {"selection", false, false, true, "textcolor FFFFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty rectangle switches the override off; the contexts are filled anew for each row
    // because they last from paint to paint.
    context().SearchMatch = c.search ? all : TRect{};
    context().HyperLink = c.hyper ? all : TRect{};
    driver->Selection = c.selection ? all : TRect{};
    driver->SelectionMode = c.selection ? 1 : 0;
    const auto lines = Record();
    EXPECT_TRUE(Has(lines, c.colour));
    EXPECT_EQ(Has(lines, "font \"Courier New\" 10 u"), c.underline);
  }
  // Brackets: their colour and style where set.
  context().SearchMatch = context().HyperLink = TRect{};
  driver->SelectionMode = 0;
  props.CurrentBrackets().SetFontColor(0x0000FF);
  context().Bracket1 = {0, 0};
  context().Bracket2 = {2, 0};
  auto lines = Record();
  // Two changes to bold are expected: the "x" between the brackets goes back to regular, so the
  // second bracket has to set the font again.
  EXPECT_EQ(Starting(lines, "font \"Courier New\" 10 b").size(), 2u);
  EXPECT_TRUE(Has(lines, "textcolor FF0000"));
}

// The text colour in force when the character `quoted` ("\"x\"") was drawn.
std::string ColourOf(const std::vector<std::string>& lines, const std::string& quoted) {
  // Colours stay in force until the next change, so the latest one is carried along. The quoted
  // text is compared with the end of the line, after the coordinates, and the first match decides.
  std::string colour = "none";
  for (const auto& l : lines) {
    if (l.rfind("textcolor ", 0) == 0) colour = l.substr(10);
    if (l.rfind("text ", 0) == 0 && l.size() >= quoted.size() &&
        l.compare(l.size() - quoted.size(), quoted.size(), quoted) == 0)
      return colour;
  }
  return "not drawn";
}

TEST_F(PainterCallsTest, OverridesSelectionOverMarksOverBrackets) {
  Open(u"a b\n", 0);
  props.Gutter().SetVisible(false);
  props.Preferences().SetPaintFormattingMarks(true);
  props.CurrentBrackets().SetFontColor(0x0000FF);
  context().Bracket1 = {1, 0};  // the blank
  // A blank is drawn as a middle dot when marks are on, so the search is for the dot and not for a
  // space.
  const std::string blank = "\"\u00B7\"";
  EXPECT_EQ(ColourOf(Record(), blank), "A0A0A0") << "a blank's mark (the button shadow) over the bracket";
  // One cell is selected, the blank itself, which is also the bracket and carries a mark: the
  // three rules meet on one character.
  driver->Selection = {1, 0, 2, 0};
  driver->SelectionMode = 1;
  EXPECT_EQ(ColourOf(Record(), blank), "FFFFFF") << "the selection over the mark";
  driver->SelectionMode = 0;
  // The bracket moves to a letter, which has no mark, and the selection is off, so nothing stands
  // above it any longer.
  context().Bracket1 = {0, 0};
  EXPECT_EQ(ColourOf(Record(), "\"a\""), "FF0000") << "the bracket colour";
}

TEST_F(PainterCallsTest, SelectionBackgroundStreamAndColumn) {
  Open(u"abcdef\nabcdef\nabcdef\n");
  props.Gutter().SetVisible(false);
  painter().UpdateFont();
  const std::int32_t cw = painter().CharWidth(), h = painter().LineHeight();
  // Column 2 of row 0 to column 4 of row 2, on three equal lines.
  driver->Selection = {2, 0, 4, 2};
  driver->SelectionMode = 1;
  auto fills = Starting(Record(), "fill ");
  const std::string sel = " 3399FF";  // the highlight colour
  // A selected stretch is one row high, so left, top and right are enough to name it.
  auto fill = [&](std::int32_t l, std::int32_t t, std::int32_t r) {
    return "fill " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
           std::to_string(t + h) + sel;
  };
  // In stream mode the first row runs from its column to the canvas edge at 400, past the line's
  // end; the middle row spans everything, and the last stops before column 4.
  EXPECT_TRUE(Has(fills, fill(2 + 2 * cw, 0, 400)));
  EXPECT_TRUE(Has(fills, fill(2, h, 400)));
  EXPECT_TRUE(Has(fills, fill(2, 2 * h, 2 + 4 * cw)));
  driver->SelectionMode = 2;
  fills = Starting(Record(), "fill ");
  // In column mode the three rows get the same left and right.
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(Has(fills, fill(2 + 2 * cw, r * h, 2 + 4 * cw))) << r;
}

TEST_F(PainterCallsTest, LineStyleCallback) {
  Open(u"int x;\n");
  props.Gutter().SetVisible(false);
  const auto plain = Record();
  // The callback receives the style by reference, and -1 in it means no override. The record must
  // match that of a painter without a callback, call for call.
  painter().OnLineStyle = [](TObject*, std::int32_t, std::int32_t& style, std::int32_t) { style = -1; };
  EXPECT_EQ(Record(), plain) << "-1 keeps the highlighter's styles";
  TateHLStyle* string = Style(u"String");
  const std::int32_t index = highlighter->GetStyles().IndexOfStyle(string);
  painter().OnLineStyle = [index](TObject*, std::int32_t, std::int32_t& style, std::int32_t character) {
    // Characters count from 1, so 2 is the "n" of "int". For the others the value that came in is
    // left alone.
    if (character == 2) style = index;
  };
  const auto lines = Record();
  EXPECT_EQ(Starting(lines, "textcolor 0000FF").size(), 1u);  // only 'n' in the string's blue
}

TEST_F(PainterCallsTest, IconsByPriorityTheirXAndNoNumber) {
  Open(u"a\nb\n");
  // The provider owns its two bitmaps and frees them when the test ends, so the handles stay valid
  // for the paints below.
  struct Icons : TateIconProvider {
    HBITMAP one = CreateBitmapOfSize(16, 16, {}), two = CreateBitmapOfSize(16, 16, {});
    ~Icons() override {
      DeleteObject(one);
      DeleteObject(two);
    }
    std::int32_t IconCount(std::int32_t line) override { return line == 0 ? 3 : 0; }
    TateGutterIcon Icon(std::int32_t, std::int32_t i) override {
      if (i == 0) return {one, 0x0000FF, clNone, 1};
      if (i == 1) return {one, 0x00FF00, clNone, 5};  // the same handle: not drawn again
      return {two, 0xFF0000, clNone, 3};
    }
  } icons;
  painter().IconProvider = &icons;
  const auto lines = Record();
  const std::int32_t numbers = painter().LineNumbersWidth(), h = painter().LineHeight();
  const auto glyphs = Starting(lines, "glyph ");
  const std::string y = std::to_string(h / 2 - 8);
  // Icons fill 14-pixel slots from the number column's right edge leftwards. The repeated bitmap
  // takes no slot, so the third icon lands in the second one. Vertically they are centred: half
  // the row less half of 16.
  EXPECT_EQ(glyphs, (std::vector<std::string>{"glyph " + std::to_string(numbers - 14) + " " + y + " 16 16",
                                              "glyph " + std::to_string(numbers - 28) + " " + y + " 16 16"}));
  // The row takes the background of the highest priority; line 1 has its number, line 0 none.
  EXPECT_EQ(Starting(lines, "fill " + std::to_string(painter().TextLeft()) + " 0 400 " + std::to_string(h) + " 00FF00")
                .size(),
            1u);
  EXPECT_FALSE(Has(lines, "text " + std::to_string(kLineNumberMargin) + " 0 \"1\""));
  EXPECT_TRUE(Has(lines, "text " + std::to_string(kLineNumberMargin) + " " + std::to_string(h) + " \"2\""));
  // The icon under a gutter x: the first of a repeated bitmap, none left of the icons, on a line
  // without icons or past the numbers.
  const struct {
    // Slot 0 covers the 14 pixels from numbers - 14 to numbers - 1, and the next slot answers 2,
    // the provider's index, not the slot's.
    std::int32_t line, x, index;
  } hits[] = {{0, numbers - 1, 0},   {0, numbers - 14, 0}, {0, numbers - 15, 2}, {0, numbers - 28, 2},
              {0, numbers - 29, -1}, {0, numbers, -1},     {1, numbers - 1, -1}};
  for (const auto& hit : hits) EXPECT_EQ(painter().IconIndexAt(hit.line, hit.x), hit.index) << hit.line << " " << hit.x;
}

TEST_F(PainterCallsTest, HitTestAnswersTextGutterAndTheCollapsedMarker) {
  Open(u"a\n");
  const std::int32_t text = painter().TextLeft() + 1;
  // The answers are 0 for text, 1 for the gutter and 2 for the marker of a collapsed block. The
  // line is 5 long, so the marker takes columns 6 to 8, and just when a block is collapsed there.
  // The gutter is decided by x, whatever the column says.
  const struct {
    const char* what;
    std::int32_t x, column;
    bool collapsedStart;
    std::int32_t answer;
  } cases[] = {
      {"the gutter", 1, 0, true, 1},
      {"the text", text, 2, false, 0},
      {"the line's end", text, 5, true, 0},
      {"just past the end", text, 6, true, 2},
      {"the marker's last column", text, 8, true, 2},
      {"past the marker", text, 9, true, 0},
      {"no collapsed block", text, 6, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(painter().HitTest({c.x, 2}, {c.column, 0}, 5, c.collapsedStart), c.answer) << c.what;
}

TEST_F(PainterCallsTest, ContinuationRowsShowTheWrapMarkerAndNoNumber) {
  Open(u"abcdef\n");
  // This paint creates the off-screen context; without one there would be nothing to attach the
  // recorder to.
  driver->Paint(area);
  std::vector<std::string> lines;
  SetDrawingRecorder(TatePainter::BufferDC(), [&lines](const std::string& l) { lines.push_back(l); });
  // The context is filled by hand in place of the driver, which gives a wrapped row without
  // setting up wrapping. PaintRow has to run between BeginPaint and EndPaint.
  TateContext& c = context();
  c.PaintRect = area;
  painter().BeginPaint(highlighter.get());
  c.Line = 0;
  c.Row = source->Strings().GetRow(0);
  c.SourceText = u"abcdef";
  c.IsWrapLine = true;
  // Counted from 1: the row begins at the fourth character, so its text is "def" while SourceText
  // keeps the whole line.
  c.FirstChar = 4;
  c.Text = u"def";
  painter().PaintRow();
  painter().EndPaint();
  SetDrawingRecorder(TatePainter::BufferDC(), nullptr);
  EXPECT_TRUE(Has(lines, "glyph 0 0 16 16"));
  // Nothing may be drawn where a line number would start, since the number belongs to the first
  // row of the line.
  EXPECT_TRUE(Starting(lines, "text " + std::to_string(kLineNumberMargin) + " ").empty());
  // The row starts at the text origin with its own first character.
  const std::string left = std::to_string(painter().TextLeft());
  EXPECT_TRUE(Has(lines, "text " + left + " 0 \"d\""));
}

TEST_F(PainterCallsTest, RightMarginNotDrawnLeftOfTheText) {
  Open(u"x\n");
  props.RightMargin().SetVisible(true);
  props.RightMargin().SetPosition(200);
  auto lines = Record();
  const std::string x = std::to_string(painter().TextLeft() + 200);
  EXPECT_TRUE(Has(lines, "rop not"));
  EXPECT_TRUE(Has(lines, "line " + x + " 0 " + x + " 200"));
  // Whole cells are scrolled, one more than fit in 200 pixels: with cells of 8 that is 26 columns
  // or 208 pixels, which puts the margin 8 pixels left of the text.
  driver->LeftColumn = 200 / painter().CharWidth() + 1;  // scrolled past it
  lines = Record();
  EXPECT_FALSE(Has(lines, "rop not"));
}

TEST_F(PainterCallsTest, ChangeBarTwoColours) {
  Open(u"a\nb\nc\n");
  source->Strings().GetRow(0)->SetRevision(5);
  source->Strings().GetRow(1)->SetRevision(2);
  source->Strings().GetRow(2)->SetRevision(0);
  driver->ChangeTracking = 1;
  // Revision 5 is above the stamp and counts as changed, 2 is not and counts as saved, and 0 gets
  // no bar at all.
  driver->SavedStamp = 3;
  const auto lines = Record();
  const std::int32_t g = painter().GutterWidth(), left = painter().TextLeft(), h = painter().LineHeight();
  // The bar starts one pixel inside the gutter and ends at the text, two pixels past it, so it is
  // three wide.
  auto bar = [&](int row, const char* colour) {
    return "fill " + std::to_string(g - 1) + " " + std::to_string(row * h) + " " + std::to_string(left) + " " +
           std::to_string(row * h + h) + " " + colour;
  };
  EXPECT_TRUE(Has(lines, bar(0, "FFFF00")));  // changed since the save
  EXPECT_TRUE(Has(lines, bar(1, "00FF00")));  // saved
  EXPECT_TRUE(Starting(lines, "fill " + std::to_string(g - 1) + " " + std::to_string(2 * h)).empty());
  // With change tracking on, the gutter's edge line moves to g - 2, clear of the bar that begins
  // at g - 1.
  EXPECT_TRUE(Has(lines, "line " + std::to_string(g - 2) + " 0 " + std::to_string(g - 2) + " " + std::to_string(h)));
}

TEST_F(PainterCallsTest, OneBlitOfThePaintRectangle) {
  Open(u"x\n");
  std::vector<std::string> target;
  // The recorder sits on the control's own context this time, where the finished picture arrives;
  // the drawing itself happens off screen.
  SetDrawingRecorder(dc, [&target](const std::string& l) { target.push_back(l); });
  driver->Paint({10, 20, 110, 70});
  SetDrawingRecorder(dc, nullptr);
  // Target x and y, width, height, then source x and y. The size is 110 - 10 by 70 - 20, and the
  // source has the same offset as the target.
  EXPECT_EQ(target, (std::vector<std::string>{"blit 10 20 100 50 10 20"}));
}

TEST_F(PainterCallsTest, APaintPastThePictureCapIsSkipped) {
  Open(u"x\n");
  // A normal paint first, so that the buffer has a size to compare with after the refused one.
  driver->Paint(area);
  const SIZE before = TatePainter::BufferSize();
  std::vector<std::string> target;
  SetDrawingRecorder(dc, [&target](const std::string& l) { target.push_back(l); });
  // The height is close to the largest integer. The paint must give up before it resizes the
  // shared buffer or touches the canvas.
  EXPECT_NO_THROW(driver->Paint({0, 0, 400, 0x7FFF0000}));
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(TatePainter::BufferSize().cx, before.cx);
  EXPECT_EQ(TatePainter::BufferSize().cy, before.cy);
  driver->Paint(area);
  SetDrawingRecorder(dc, nullptr);
  // The recorder stayed on through both paints, so the one blit is from the normal paint, which
  // still works after the skipped one.
  EXPECT_EQ(target.size(), 1u);
}

}  // namespace
}  // namespace pw::editor
