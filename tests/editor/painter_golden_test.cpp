// The painter's pictures against goldens (tests/support/golden.h), with the geometry probed
// exactly: the gutter's edge, row tops, the margin and the selection's edges.
#include <gtest/gtest.h>

#include "editor/control/hint.h"
#include "platform/ui/colors.h"
#include "tests/editor/painter_fixture.h"
#include "tests/support/golden.h"

namespace pw::editor {
namespace {

constexpr const char* kFolder = "tests/editor/golden";

// 0x00BBGGRR as 0xRRGGBB.
std::uint32_t RgbOf(COLORREF c) { return ColorRefToArgb(c) & 0xFFFFFF; }

// Adds pixel probes to the painter set-up. A test changes properties after Open, which creates the
// highlighter and the driver, and before Paint, which fixes the picture.
class PainterGoldenTest : public testing::PainterFixture {
 protected:
  // GDI may batch drawing calls, so they are flushed before the bitmap's pixels are read. The
  // result is a copy, which lets a test paint again and keep the earlier picture.
  graphics::Bitmap Paint() {
    driver->Paint(area);
    GdiFlush();
    return *BitmapPixels(bitmap);
  }
  // The top byte is masked off so that probes compare as 0xRRGGBB, whatever the alpha is.
  static std::uint32_t At(const graphics::Bitmap& b, std::int32_t x, std::int32_t y) {
    return b.GetPixel(x, y) & 0xFFFFFF;
  }
  // The cell sizes come from the painter's measured font; the tests here read them after a Paint.
  std::int32_t cw() { return painter().CharWidth(); }
  std::int32_t h() { return painter().LineHeight(); }
};

// Eight lines and, after the last LF, an empty ninth. Rows count from 0, so row 2 is main's header
// and rows 3 to 6 start with tabs, which makes columns and characters differ there.
const std::u16string kCpp =
    u"#include <cstdio>\n"
    u"// Prints a greeting.\n"
    u"int main(int argc, char** argv) {\n"
    u"\tconst char* who = \"world\";\n"
    u"\tfor (int i = 0; i < 3; ++i)\n"
    u"\t\tstd::printf(\"hello %s %d\\n\", who, i);\n"
    u"\treturn 0;\n"
    u"}\n";

TEST_F(PainterGoldenTest, CppWithGutterNumbersAndTheCaretLine) {
  Open(kCpp, 2, 420, 170);
  // The line is zero-based: 3 is the fourth row, so its frame is looked for at 3 * h and 4 * h.
  driver->CaretLine = 3;
  const auto b = Paint();
  const std::int32_t gutter = painter().GutterWidth();
  // The probes take the first, a middle and the last pixel row of a canvas 170 high, which shows
  // that the edge runs on below the text.
  for (std::int32_t y : {0, 80, 169}) EXPECT_EQ(At(b, gutter - 1, y), 0u) << "the gutter's edge";
  // The caret line's frame runs along its row's top and bottom, from the text's left.
  EXPECT_EQ(At(b, painter().TextLeft() + 200, 3 * h()), 0u);
  EXPECT_EQ(At(b, painter().TextLeft() + 200, 4 * h()), 0u);
  ::pw::testing::CheckGolden(b, kFolder, "painter_cpp.png");
}

TEST_F(PainterGoldenTest, PascalWithGutterAndNumbers) {
  Open(
      u"program Hello;\n{ a comment }\nvar\n  i: Integer;\nbegin\n  for i := 1 to 3 do\n    WriteLn('Hi ', i);\nend.\n",
      1, 420, 170);
  // The first line then shows 10, so the numbers have two digits from the top.
  props.Gutter().LineNumbers().SetStartFrom(10);
  ::pw::testing::CheckGolden(Paint(), kFolder, "painter_pascal.png");
}

TEST_F(PainterGoldenTest, FormattingMarks) {
  // The text holds a blank between words, a tab inside a line, trailing blanks, a leading tab and
  // an empty line.
  Open(u"a b\tc  \n\tindented\n\nend\n", 2, 300, 100);
  props.Preferences().SetPaintFormattingMarks(true);
  ::pw::testing::CheckGolden(Paint(), kFolder, "painter_marks.png");
}

TEST_F(PainterGoldenTest, StreamAndColumnSelections) {
  Open(kCpp, 2, 420, 170);
  // Left, top, right and bottom are column and row pairs: from column 6 of row 2 to column 12 of
  // row 4, the end column left out.
  driver->Selection = {6, 2, 12, 4};
  driver->SelectionMode = 1;
  auto b = Paint();
  const std::int32_t left = painter().TextLeft();
  const std::uint32_t sel = 0x3399FF;
  EXPECT_EQ(At(b, left + 6 * cw(), 2 * h() + 1), sel) << "starts at column 6";
  EXPECT_NE(At(b, left + 6 * cw() - 1, 2 * h() + 1), sel);
  EXPECT_EQ(At(b, left, 3 * h() + 1), sel) << "a middle row spans the row";
  EXPECT_EQ(At(b, left + 12 * cw() - 1, 4 * h() + 1), sel);
  EXPECT_NE(At(b, left + 12 * cw(), 4 * h() + 1), sel) << "ends before column 12";
  ::pw::testing::CheckGolden(b, kFolder, "painter_stream_selection.png");
  // The same rectangle in column mode: rows 2 to 4 share both edges, where the stream filled row 3
  // from the text's left.
  driver->SelectionMode = 2;
  b = Paint();
  for (std::int32_t row = 2; row <= 4; ++row) {
    EXPECT_NE(At(b, left + 6 * cw() - 1, row * h() + 1), sel);
    EXPECT_EQ(At(b, left + 6 * cw(), row * h() + 1), sel);
    EXPECT_NE(At(b, left + 12 * cw(), row * h() + 1), sel);
  }
  ::pw::testing::CheckGolden(b, kFolder, "painter_column_selection.png");
}

TEST_F(PainterGoldenTest, CollapsedBlockWithMarkerAndOutlineTree) {
  Open(u"void f() {\n  if (x) {\n    a();\n    b();\n  }\n  g();\n}\nint y;\nvoid h() {\n  z();\n}\n", 2, 420, 170);
  auto& strings = source->Strings();
  strings.AddBlock(0, 6);
  strings.AddBlock(1, 4);
  strings.AddBlock(8, 10)->Collapse(false);
  const auto b = Paint();
  EXPECT_EQ(driver->LastLine(), 11);  // lines 9 and 10 are folded away
  ::pw::testing::CheckGolden(b, kFolder, "painter_outline.png");
}

TEST_F(PainterGoldenTest, ChangeBarsAndTheRightMargin) {
  Open(kCpp, 2, 420, 170);
  // Revisions run 0, 1, 2 and repeat. Against a saved stamp of 1, row 1 counts as saved and row 2
  // as changed later; a revision of 0 is an untouched line.
  for (std::int32_t y = 0; y < source->Strings().GetCount(); ++y) source->Strings().GetRow(y)->SetRevision(y % 3);
  driver->ChangeTracking = 1;
  driver->SavedStamp = 1;
  props.RightMargin().SetVisible(true);
  // The position is in pixels from the text's left edge, not in columns.
  props.RightMargin().SetPosition(240);
  const auto b = Paint();
  const std::int32_t x = painter().TextLeft() + 240;
  EXPECT_EQ(At(b, x, 150), 0u) << "the margin inverts the white";
  EXPECT_EQ(At(b, x - 1, 150), 0xFFFFFFu);
  EXPECT_EQ(At(b, painter().GutterWidth(), 2 * h() + 5), 0xFFFF00u) << "changed since the save";
  EXPECT_EQ(At(b, painter().GutterWidth(), 1 * h() + 5), 0x00FF00u) << "saved";
  ::pw::testing::CheckGolden(b, kFolder, "painter_changes_margin.png");
}

TEST_F(PainterGoldenTest, BoldItalicAndUnderlineStyles) {
  Open(u"int value = 42; // note\nreturn \"text\";\n", 2, 300, 60);
  // Styles are fetched by name through FindOrAddStyle, so the names must match the scheme's own
  // for the change to show in the picture.
  Style(u"Comment")->SetFontStyle(fsItalic);
  Style(u"String")->SetFontStyle(fsUnderline);
  Style(u"Number")->SetFontStyle(fsBold | fsItalic);
  // Colours are stored as 0x00BBGGRR, so this is a light yellow: red FF, green FF, blue C0.
  Style(u"Number")->SetBackColor(0xC0FFFF);
  ::pw::testing::CheckGolden(Paint(), kFolder, "painter_styles.png");
}

TEST_F(PainterGoldenTest, HintWithTwoRichLines) {
  // The line feed splits the hint into two complete RTF documents. The first brings its own colour
  // table for \cf1; the second has none and uses just italics.
  const auto picture = ShowHintPicture(
      u"{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\b Bold\\b0  and \\cf1 blue}\n{\\rtf1 \\i second\\i0  line}", true,
      u"Tahoma", 10, nullptr);
  // A fatal check, because the corner probes below need at least one pixel.
  ASSERT_GT(picture.Picture.width(), 0);
  // The raised outer edge: the 3-D light colour at the top left, the dark shadow at the bottom right.
  EXPECT_EQ(At(picture.Picture, 0, 0), RgbOf(ui::GetSysColor(22)));
  EXPECT_EQ(At(picture.Picture, picture.Picture.width() - 1, picture.Picture.height() - 1), RgbOf(ui::GetSysColor(21)));
  ::pw::testing::CheckGolden(picture.Picture, kFolder, "hint_two_rich_lines.png");
}

}  // namespace
}  // namespace pw::editor
