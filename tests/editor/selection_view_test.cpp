// The editor control's selection view (its lines, their replacement, its length) and the
// selection's geometry (empty ranges, corners, the point test, column rows).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "openapps/module_resources.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {
namespace {

// Leaves every message to the default handling; the host window exists just to be the parent of
// the editor control.
LRESULT SelectionHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class SelectionFixture : public ::testing::Test {
 protected:
  // Both suites alias this fixture, so in a full run this happens once per suite and registers the
  // same class name twice. The result is not checked, which lets the second registration pass
  // unnoticed.
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = SelectionHostProcedure;
    wc.lpszClassName = u"PwTestSelectionHost";
    RegisterClassW(wc);
  }
  // The order matters: the resource table is in place before the control is built, and the host
  // window exists before it becomes the parent whose handle the control's own window needs. If the
  // handle is missing, the ASSERT ends the setup and the test body does not run.
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    host_ = CreateWindowExW(0, u"PwTestSelectionHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, 0, nullptr);
    editor_ = std::make_unique<TcvEditor>(nullptr);
    editor_->ParentWindow = host_;
    editor_->SetBounds(0, 0, 600, 400);
    ASSERT_NE(editor_->Handle(), 0u);
    ShowWindow(editor_->Handle(), SW_SHOWNOACTIVATE);
  }
  // Undoes the setup in reverse: the control goes before its parent window, and the resource table
  // is withdrawn last. The reset does nothing when a test has already destroyed the control.
  void TearDown() override {
    editor_.reset();
    DestroyWindow(host_);
    RegisterModuleResources(nullptr);
  }
  // Rewraps the whole range after replacing the text, so that a following selection works on a
  // layout of the new lines and not of the previous ones.
  void Text(const std::u16string& text) {
    editor_->GetStrings().SetText(text);
    editor_->WordWrap().RewrapLines(0, MaxInt, 0);
  }
  // Reads the view line by line, not as one text, so that padding and skipped rows show up in the
  // comparison.
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> lines;
    auto& view = editor_->SelStrings();
    for (std::int32_t i = 0; i < view.GetCount(); ++i) lines.push_back(view.Get(i));
    return lines;
  }
  HWND host_ = 0;
  std::unique_ptr<TcvEditor> editor_;
};

using SelectionViewTest = SelectionFixture;

// Ranges are left, top, right, bottom with the right column excluded: {2, 0, 7, 0} on "0123456789"
// gives "23456". In a stream selection (mode 1) the text length adds two for the break of each
// line, the last included, hence 5 + 2 = 7. In a column selection (mode 2) it is 0. Columns past a
// line's end are padded with spaces, so {1, 0, 6, 0} on "abc" gives "bc" and three spaces.
TEST_F(SelectionViewTest, TheViewsLinesForEachKindOfSelection) {
  struct Case {
    const char* what;
    std::u16string text;
    std::uint8_t mode;
    TRect range;
    std::vector<std::u16string> lines;
    std::int32_t textLength;
  } cases[] = {
      {"none", u"abc", 0, {}, {}, 0},
      {"stream over three lines",
       u"l0\nl1\nl2xyz\nl3\nl4\nl5",
       1,
       {2, 2, 0, 4},
       {u"xyz", u"l3", u""},
       3 + 2 + 2 + 2 + 0 + 2},
      {"one line past its end", u"abc", 1, {1, 0, 6, 0}, {u"bc   "}, 5 + 2},
      {"column past the end", u"abcd\nx", 2, {2, 0, 6, 0}, {u"cd  "}, 0},
      {"column over two rows", u"abcdef\nxy", 2, {1, 0, 4, 1}, {u"bcd", u"y  "}, 0},
      {"five characters", u"0123456789", 1, {2, 0, 7, 0}, {u"23456"}, 7},
      {"reversed ends", u"abcdef", 1, {4, 0, 1, 0}, {u"bcd"}, 5},
  };
  for (const Case& c : cases) {
    Text(c.text);
    editor_->SetSelection(c.mode, c.range);
    EXPECT_EQ(Lines(), c.lines) << c.what;
    EXPECT_EQ(editor_->SelStrings().GetTextLength(), c.textLength) << c.what;
  }
  // The last case is still selected here: "bcd" has a selection length of 3, without the two that
  // GetTextLength adds for the break. Indexes outside the view give an empty string and do not
  // raise.
  EXPECT_EQ(editor_->SelStrings().GetSelLength(), 3);
  EXPECT_EQ(editor_->SelStrings().Get(-1), u"");
  EXPECT_EQ(editor_->SelStrings().Get(5), u"");
}

TEST_F(SelectionViewTest, ColumnsWithTabsAreCharactersThroughTheTabStops) {
  Text(u"\tab\tcd\n\t\tx");
  // The selection stays over the changed line.
  editor_->EditorProperties().SetPersistentBlock(true);
  // Columns 4..7 of the first line are "ab" and the tab (columns 6..7).
  editor_->SetSelection(1, {4, 0, 8, 0});
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"ab\t"}));
  // The selection is four columns wide but holds three characters, because the tab fills columns 6
  // and 7. The length counts characters, plus two for the break.
  EXPECT_EQ(editor_->SelStrings().GetTextLength(), 3 + 2);
  editor_->SelStrings().Put(0, u"AB\t");
  EXPECT_EQ(editor_->GetStrings().Get(0), u"\tAB\tcd");
  // "AB" and its tab again fill columns 4 to 7, so the unchanged range still names those three
  // characters and "Z" replaces them all.
  editor_->SelStrings().Put(0, u"Z");
  EXPECT_EQ(editor_->GetStrings().Get(0), u"\tZcd");
}

// Get may pad a line with spaces or meet a tab cut by the range, and Put must not carry either
// into the text: "abc" selected up to column 6 reads as "bc" and three spaces, yet writing that
// back has to leave "abc". The random texts therefore mix spaces, tabs and empty lines, with
// ranges reaching past the line ends and given in either order. The fixed seed makes a failing
// round repeatable.
TEST_F(SelectionViewTest, PutOfWhatGetGaveLeavesAnyTextUnchanged) {
  std::mt19937 random(12345);
  const std::u16string alphabet = u"ab \t";
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int lines = 1 + static_cast<int>(random() % 5);
    for (int y = 0; y < lines; ++y) {
      if (y) text += u"\n";
      const int length = static_cast<int>(random() % 10);
      for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    }
    Text(text);
    const std::uint8_t mode = static_cast<std::uint8_t>(1 + random() % 2);
    const TRect range{static_cast<std::int32_t>(random() % 14), static_cast<std::int32_t>(random() % lines),
                      static_cast<std::int32_t>(random() % 14), static_cast<std::int32_t>(random() % lines)};
    editor_->SetSelection(mode, range);
    const WideString before = editor_->GetStrings().GetText();
    auto& view = editor_->SelStrings();
    for (std::int32_t i = 0; i < view.GetCount(); ++i) view.Put(i, view.Get(i));
    ASSERT_EQ(editor_->GetStrings().GetText(), before)
        << "round " << round << " mode " << int(mode) << " " << range.Left << "," << range.Top << "-" << range.Right
        << "," << range.Bottom;
  }
}

TEST_F(SelectionViewTest, ClearingDeletesTheSelectedText) {
  Text(u"abcdef\nghijkl\nmnop");
  // The stream runs from column 2 of the first line to column 3 of the second, so "cdef", the
  // break and "ghi" go and "ab" joins "jkl".
  editor_->SetSelection(1, {2, 0, 3, 1});
  editor_->SelStrings().Clear();
  EXPECT_EQ(editor_->GetStrings().GetText(), u"abjkl\r\nmnop");
  EXPECT_FALSE(editor_->SelAvail());
  // The column block takes columns 1 and 2 from both rows: "abjkl" loses "bj" and "mnop" loses
  // "no", while the line break stays.
  editor_->SetSelection(2, {1, 0, 3, 1});
  editor_->ClearSelection();
  EXPECT_EQ(editor_->GetStrings().GetText(), u"akl\r\nmp");
  editor_->SelectAll();
  EXPECT_EQ(editor_->GetSelText(), u"akl\r\nmp");
}

// ---- Geometry ----------------------------------------------------------------------------------

TEST_F(SelectionViewTest, ACollapsedBlockHidesRowsOfAColumnSelectionOnly) {
  Text(u"l0\nl1\nl2\nl3\nl4\nl5");
  editor_->GetStrings().AddBlock(1, 3)->Collapse(false);  // lines 2 and 3 are folded away
  editor_->SetSelection(2, {0, 0, 2, 5});
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"l0", u"l1", u"l4", u"l5"}));
  // A stream selection covers the text itself, so the folded lines count too and rows 0 to 5 give
  // six lines.
  editor_->SetSelection(1, {0, 0, 2, 5});
  EXPECT_EQ(editor_->SelStrings().GetCount(), 6);
}

// The source is a local of the test and ends before TearDown runs, so the control is destroyed
// inside the body. Afterwards the source must have dropped its pointer to the editor and kept the
// text, although part of it was selected.
TEST_F(SelectionViewTest, DestroyingTheControlLeavesTheSelectedText) {
  TateEditorSource source;
  source.Strings().SetText(u"abc\ndef");
  editor_->SetSource(&source);
  editor_->SetSelection(1, {1, 0, 2, 1});
  ASSERT_TRUE(editor_->SelAvail());
  editor_.reset();
  EXPECT_EQ(source.Strings().GetText(), u"abc\r\ndef");
  EXPECT_EQ(source.Editor(), nullptr);
}

using SelectionGeometryTest = SelectionFixture;

TEST_F(SelectionGeometryTest, EmptyRangesAreNoSelection) {
  Text(u"abcdef\nabcdef");
  struct Case {
    std::uint8_t mode, options;
    TRect range;
    bool kept;
  } cases[] = {
      {1, 0, {2, 0, 2, 0}, false}, {1, 0, {2, 1, 2, 0}, true},    // reversed ends are ordered
      {2, 0, {3, 0, 3, 1}, true},  {2, 32, {3, 0, 3, 1}, false},  // a zero-width block
      {2, 0, {4, 0, 1, 1}, true},  {1, 0, {0, 0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    // Clears the previous case's selection first; otherwise a range that is refused could look
    // kept because the old one was still there.
    editor_->SetSelection(0, {});
    // The options are set before the selection because bit 5 (32) decides whether a zero-width
    // column block is kept. The value 9 is the same in all cases.
    editor_->SetOptions(static_cast<std::uint8_t>(9 | c.options));
    editor_->SetSelection(c.mode, c.range);
    EXPECT_EQ(editor_->SelAvail(), c.kept) << int(c.mode) << " " << c.range.Left << " " << c.range.Right;
    if (!c.kept) {
      EXPECT_EQ(editor_->SelectionRect(), TRect{});
    }
  }
}

TEST_F(SelectionGeometryTest, PointsInsideAndCorners) {
  Text(u"abcdef\nabcdef\nabcdef\nabcdef");
  editor_->SetSelection(1, {2, 1, 3, 2});
  struct Point {
    std::int32_t x, y;
    bool in;
  } stream[] = {{1, 1, false}, {2, 1, true}, {9, 1, true}, {0, 2, true}, {3, 2, false}, {2, 0, false}, {2, 3, false}};
  for (const Point& p : stream) EXPECT_EQ(editor_->Selection().IsInSelection(p.x, p.y), p.in) << p.x << "," << p.y;
  EXPECT_TRUE(editor_->Selection().IsSelectionCorner(2, 1));
  EXPECT_TRUE(editor_->Selection().IsSelectionCorner(3, 2));
  // A stream has its two ends as corners, so mixing the end column with the start line is not one;
  // for a column block below, (4, 1) is.
  EXPECT_FALSE(editor_->Selection().IsSelectionCorner(3, 1));
  editor_->SetSelection(2, {2, 1, 4, 2});
  EXPECT_TRUE(editor_->Selection().IsSelectionCorner(4, 1));
  EXPECT_TRUE(editor_->Selection().IsInSelection(4, 2));  // the right edge is inside with bit 5 clear
  editor_->SetOptions(9 | 32);
  EXPECT_FALSE(editor_->Selection().IsInSelection(4, 2));
  EXPECT_TRUE(editor_->Selection().IsInSelection(3, 1));
  EXPECT_FALSE(editor_->Selection().IsInSelection(3, 3));
  std::int32_t from = 0, to = 0;
  // Row 2 lies in the block and yields its columns 2 to 4; row 3 is below it and returns false.
  EXPECT_TRUE(editor_->Selection().GetRowSelection(editor_->GetSelectionRect(), 2, from, to));
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 4);
  EXPECT_FALSE(editor_->Selection().GetRowSelection(editor_->GetSelectionRect(), 3, from, to));
  editor_->SetSelection(0, {});
  EXPECT_TRUE(editor_->Selection().IsSelectionCorner(5, 5));  // no selection
}

TEST_F(SelectionGeometryTest, TextAndClientPositionsConvertBothWays) {
  Text(u"abcdef\nabcdef\nabcdef");
  // Character width and line height come from the painter, so the expected positions hold for
  // whatever font is in use.
  const std::int32_t cw = editor_->Painter().CharWidth(), lh = editor_->Painter().LineHeight();
  const POINT at = editor_->TextToClient({3, 2});
  EXPECT_EQ(at.x, editor_->Painter().TextOrigin() + 3 * cw);
  EXPECT_EQ(at.y, 2 * lh);
  // One pixel right and down lands inside the character cell, which must map back to the same text
  // position.
  EXPECT_EQ(editor_->ClientToText({at.x + 1, at.y + 1}), (TPoint{3, 2}));
  EXPECT_EQ(editor_->ClientToText({at.x, 50 * lh}).Y, 2);  // below the text: the last line
}

}  // namespace
}  // namespace pw::editor
