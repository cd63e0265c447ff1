// The edit source: text operations, their undo groups, blocks kept in step, and a seeded
// random edit script whose undo restores text and blocks exactly.
#include <gtest/gtest.h>

#include <random>

#include "editor/source/editor_source.h"
#include "platform/rtl/strings.h"
#include "stand_in_editor.h"

namespace pw::editor {
namespace {

using testing::BlockShape;
using testing::Lines;
using testing::Outline;
using testing::OutlineConsistent;
using testing::StandInEditor;

constexpr char16_t kTyping[] = u"{3C5E4E0A-6E1B-4F43-9F55-1B1C3F1A2B01}";

class EditSourceTest : public ::testing::Test {
 protected:
  // The source takes the caret from the editor, so the two must be connected before a test edits
  // anything.
  void SetUp() override { source.SetEditor(&editor); }
  void Load(WideStringView text) {
    source.Strings().SetText(text);
    source.ClearUndo();
  }
  // Assigning the caret directly does not go through SetCaretXY, so placing it neither trims the
  // line being left nor adds an undo step.
  void Type(std::int32_t x, std::int32_t y, const WideString& text) {
    editor.caret = {x, y};
    source.UndoManager().BeginGroup(kTyping);
    source.InsertText(text, 0);
    source.UndoManager().EndGroup();
  }
  WideString Text() { return source.Strings().GetText(); }

  StandInEditor editor;
  TateEditorSource source;
};

TEST_F(EditSourceTest, TypingInsideALineAndUndoingIt) {
  Load(u"abcd\r\nxyz");
  Type(2, 0, u"12");
  EXPECT_EQ(Text(), u"ab12cd\r\nxyz");
  source.Undo();
  EXPECT_EQ(Text(), u"abcd\r\nxyz");
  source.Redo();
  EXPECT_EQ(Text(), u"ab12cd\r\nxyz");
}

TEST_F(EditSourceTest, TypingBeyondTheEndPadsAndRecordsTheWholeLine) {
  source.SourceProperties().SetUseTabChar(false);
  Load(u"abcd");
  Type(10, 0, u"X");
  // The text ends at column 4, so six spaces fill columns 4 to 9 and X lands on column 10.
  EXPECT_EQ(Text(), u"abcd      X");
  // One buffer item holds the old line: undo restores it without the padding.
  source.Undo();
  EXPECT_EQ(Text(), u"abcd");
}

TEST_F(EditSourceTest, TypingBeyondTheEndWithTabCharFillsWithTabs) {
  Load(u"ab");
  Type(8, 0, u"X");
  // Two tabs carry the text from column 2 over the stop at 4 to column 8, where X goes.
  EXPECT_EQ(Text(), u"ab\t\tX");
  source.Undo();
  EXPECT_EQ(Text(), u"ab");
}

TEST_F(EditSourceTest, DeleteBreakAndJoinUndoExactly) {
  Load(u"one two\r\nthree");
  editor.caret = {3, 0};
  source.DeleteText(1);
  EXPECT_EQ(Text(), u"onetwo\r\nthree");
  editor.caret = {3, 0};
  source.NewLine();
  EXPECT_EQ(Text(), u"one\r\ntwo\r\nthree");
  editor.caret = {1, 1};
  // The caret's line, \"two\", is joined with the line below it. The delete, the break and this
  // join each form their own undo step, so three undos reach the loaded text.
  source.JoinLines(0);
  EXPECT_EQ(Text(), u"one\r\ntwothree");
  source.Undo();
  EXPECT_EQ(Text(), u"one\r\ntwo\r\nthree");
  source.Undo();
  EXPECT_EQ(Text(), u"onetwo\r\nthree");
  source.Undo();
  EXPECT_EQ(Text(), u"one two\r\nthree");
  EXPECT_FALSE(source.CanUndo());
  source.Redo();
  source.Redo();
  source.Redo();
  EXPECT_EQ(Text(), u"one\r\ntwothree");
}

TEST_F(EditSourceTest, DeleteToTheEndJoinsTheNextLine) {
  Load(u"abc\r\ndef");
  editor.caret = {1, 0};
  // MaxInt deletes from column 1 through the line's end and takes the break as well, so \"a\"
  // meets \"def\".
  source.DeleteText(MaxInt);
  EXPECT_EQ(Text(), u"adef");
  source.Undo();
  EXPECT_EQ(Text(), u"abc\r\ndef");
}

TEST_F(EditSourceTest, JoinWithTheCaretBeyondTheEndPadsAndUndoRestores) {
  Load(u"ab\r\ncd");
  editor.caret = {5, 0};
  source.JoinLines(0);
  // The caret is three columns past \"ab\", so three spaces are put in before the joined text.
  EXPECT_EQ(Text(), u"ab   cd");
  source.Undo();
  EXPECT_EQ(Text(), u"ab\r\ncd");
}

TEST_F(EditSourceTest, BreakTrimsTrailingBlanksOfTheLineLeftBehind) {
  Load(u"ab   cd");
  editor.caret = {5, 0};
  // The break falls after the three blanks, which would then end the first line and are trimmed;
  // undo has to restore them along with the join.
  source.NewLine();
  EXPECT_EQ(Text(), u"ab\r\ncd");
  source.Undo();
  EXPECT_EQ(Text(), u"ab   cd");
}

// A loaded text is unchanged: no line carries a revision (so no change bar shows) until it
// changes, and then only the changed line does.
TEST_F(EditSourceTest, ALoadedTextHasNoRevisedLines) {
  Load(u"one\r\ntwo\r\nthree\r\nfour");
  auto& strings = source.Strings();
  for (std::int32_t i = 0; i < strings.GetCount(); ++i) EXPECT_EQ(strings.GetRow(i)->GetRevision(), 0) << i;
  Type(1, 2, u"x");
  ASSERT_GT(source.Revision(), 0);
  for (std::int32_t i = 0; i < strings.GetCount(); ++i) EXPECT_EQ(strings.GetRow(i)->GetRevision() > 0, i == 2) << i;
}

TEST_F(EditSourceTest, VerticalCaretMoveTrimsAsOneUndoStep) {
  Load(u"ab  \r\ncd");
  editor.caret = {0, 0};
  source.SetCaretXY(0, 1);
  EXPECT_EQ(Text(), u"ab\r\ncd");
  // The trim is recorded with the caret move: undo gives the blanks back, redo takes them again.
  EXPECT_TRUE(source.UndoManager().UndoList().ChangesText());
  source.Undo();
  EXPECT_EQ(Text(), u"ab  \r\ncd");
  EXPECT_EQ(editor.caret, (TPoint{0, 0}));
  source.Redo();
  EXPECT_EQ(Text(), u"ab\r\ncd");
  // With this option set, the same caret move leaves the blanks in place.
  source.SetOptions(SourceOption(srLeaveTrailSpaces));
  Load(u"ab  \r\ncd");
  editor.caret = {0, 0};
  source.SetCaretXY(0, 1);
  EXPECT_EQ(Text(), u"ab  \r\ncd");
}

TEST_F(EditSourceTest, CaretMovesFollowTheOptions) {
  Load(u"abc\r\nde\r\nf");
  editor.caret = {0, 1};
  // Five rows down from row 1 would pass the end, so the caret stops at row 2, the last one.
  source.MoveCaretBy(0, 5);
  EXPECT_EQ(editor.caret, (TPoint{0, 2}));
  source.SourceProperties().SetBeyoundEOL(false);
  editor.caret = {3, 0};
  // Column 3 is the end of \"abc\". With the caret kept inside the line it stays there, until
  // srMoveDownAtLineEnd lets the same key go to the start of the next row.
  source.CaretRight();
  EXPECT_EQ(editor.caret, (TPoint{3, 0}));
  source.SetOptions(SourceOption(srMoveDownAtLineEnd));
  source.CaretRight();
  EXPECT_EQ(editor.caret, (TPoint{0, 1}));
  Load(u"a\tb");
  editor.caret = {4, 0};
  // Column 4 is just behind the tab, which spans columns 1 to 3, so one step left crosses all of
  // it.
  source.CaretLeft();
  EXPECT_EQ(editor.caret, (TPoint{1, 0}));
}

TEST_F(EditSourceTest, BackSpaceUnindentsToTheLineAbove) {
  source.SourceProperties().SetUseTabChar(false);
  Load(u"    x\r\n        ");
  editor.caret = {8, 1};
  // In a blank line the step back goes to the indent of the line above: from 8 to 4 here, and from
  // 8 to 0 in the next case. At column 0 before text, as in the last case, nothing is joined.
  source.BackSpace();
  EXPECT_EQ(Text(), u"    x\r\n    ");
  Load(u"x\r\n        ");
  editor.caret = {8, 1};
  source.BackSpace();
  EXPECT_EQ(Text(), u"x\r\n");
  Load(u"x\r\nabc");
  editor.caret = {0, 1};
  source.BackSpace();
  EXPECT_EQ(Text(), u"x\r\nabc");
}

TEST_F(EditSourceTest, UndoWithNothingToUndoReportsNothing) {
  Load(u"abc");
  int notices = 0;
  // A notifier pairs an object pointer with a plain function that receives it as first argument;
  // here the pointer leads to the counter.
  source.AddNotifier({&notices, [](void* o, void*, std::intptr_t) { ++*static_cast<int*>(o); }});
  source.Undo();
  EXPECT_EQ(notices, 0);
  Type(0, 0, u"x");
  EXPECT_GT(notices, 0);
}

TEST_F(EditSourceTest, ResetModifiedAnswersOnce) {
  Load(u"abc");
  Type(0, 0, u"x");
  // The call returns the modified flag and clears it, so a second call without an edit in between
  // answers false.
  EXPECT_TRUE(source.ResetModified());
  EXPECT_FALSE(source.ResetModified());
}

TEST_F(EditSourceTest, ReplaceRangeOverLinesAndUndo) {
  Load(u"alpha\r\nbeta\r\ngamma\r\ndelta");
  // The range runs from column 2 of row 1 to column 3 of row 2. \"be\" stays before the new text
  // and \"ma\" after it, and the two breaks in the new text make three rows.
  source.ReplaceRange(2, 1, 3, 2, u"X\r\nY\r\nZ");
  EXPECT_EQ(Text(), u"alpha\r\nbeX\r\nY\r\nZma\r\ndelta");
  source.Undo();
  EXPECT_EQ(Text(), u"alpha\r\nbeta\r\ngamma\r\ndelta");
  source.Redo();
  EXPECT_EQ(Text(), u"alpha\r\nbeX\r\nY\r\nZma\r\ndelta");
}

TEST_F(EditSourceTest, BreakAtTheStartOfABlockMovesItDown) {
  Load(Lines({u"0", u"1", u"2", u"3", u"4", u"5"}));
  source.Strings().AddBlock(2, 4);
  editor.caret = {0, 2};
  // A break at column 0 of the first block line pushes the whole block to 3 to 5, whereas a bare
  // ShiftLines by one at that line would extend it.
  source.NewLine();
  EXPECT_EQ(Outline(source.Strings()), (std::vector<BlockShape>{{3, 5, false, 1}}));
  EXPECT_TRUE(OutlineConsistent(source.Strings()));
  source.Undo();
  EXPECT_EQ(Outline(source.Strings()), (std::vector<BlockShape>{{2, 4, false, 1}}));
}

TEST_F(EditSourceTest, JoiningATwoLineBlockRemovesItAndUndoBringsItBack) {
  Load(Lines({u"0", u"1", u"2", u"3"}));
  source.Strings().AddBlock(1, 2);
  // The block is collapsed first so that undo must bring back its state as well as its range.
  source.Strings().RootBlock()->FirstChild()->Collapse(false);
  editor.caret = {1, 1};
  source.JoinLines(0);
  EXPECT_TRUE(Outline(source.Strings()).empty());
  source.Undo();
  EXPECT_EQ(Outline(source.Strings()), (std::vector<BlockShape>{{1, 2, true, 1}}));
  EXPECT_TRUE(OutlineConsistent(source.Strings()));
}

TEST_F(EditSourceTest, WordBoundsStopAtBreakCharactersAndQuotes) {
  EXPECT_EQ(source.BreakChars().size(), 32u);
  EXPECT_TRUE(source.IsBreakChar(0));
  EXPECT_FALSE(source.IsBreakChar(1));
  EXPECT_TRUE(source.IsBreakChar(u'"'));
  Load(u"foo bar'baz");
  std::int32_t start = 0, end = 0;
  // Column 5 is the \"a\" of \"bar\". The point is zero-based but the returned bounds are 1-based,
  // hence 5 to 7.
  source.GetWordBounds({5, 0}, 0, false, start, end);
  EXPECT_EQ(start, 5);  // "bar": the 1-based first and last character
  EXPECT_EQ(end, 7);
  source.GetWordBounds({1, 0}, 1, false, start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 4);  // "foo" and one following space
  // Row 3 does not exist in this one-line text, and both bounds come back as 0.
  source.GetWordBounds({0, 3}, 0, false, start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST_F(EditSourceTest, ReadOnlySourceChangesNothing) {
  Load(u"abc");
  source.SetReadOnly(true);
  Type(0, 0, u"x");
  editor.caret = {0, 0};
  source.DeleteText(1);
  source.NewLine();
  source.ReplaceRange(0, 0, 1, 0, u"zz");
  EXPECT_EQ(Text(), u"abc");
  // Refused edits must leave no undo steps behind, not even the one made inside a group.
  EXPECT_FALSE(source.CanUndo());
}

// A seeded random script of edits; undoing all of it restores text and blocks exactly, and
// redoing all of it returns to where the script ended.
class RandomScript : public EditSourceTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomScript, UndoAllRestoresTextAndBlocksRedoAllReturns) {
  // A fixed seed makes a failing script repeatable, though the distribution may give other numbers
  // with another standard library.
  std::mt19937 rng(GetParam());
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char16_t* words[] = {u"a", u"bc", u"  ", u"\t", u"def ", u"x\ty", u"{", u"}"};
  WideString initial;
  for (int i = 0; i < 30; ++i) {
    if (i) initial += u"\r\n";
    initial += u"line" + IntToWide(i) + (i % 3 ? u"  text" : u"\tmore");
  }
  Load(initial);
  auto& strings = source.Strings();
  strings.AddBlock(2, 12);
  strings.AddBlock(4, 8);
  // This block shares its first line with its parent, so the script also meets blocks that only
  // their level tells apart.
  strings.AddBlock(4, 6);
  strings.AddBlock(15, 20);
  strings.AddBlock(22, 29);
  strings.RootBlock()->Children()->GetItem(1)->Collapse(false);
  ASSERT_TRUE(OutlineConsistent(strings));
  const WideString startText = Text();
  const auto startOutline = Outline(strings);
  // The undo list is emptied at the same point where text and outline are recorded, so undoing
  // everything must land exactly there.
  source.ClearUndo();

  for (int step = 0; step < 150; ++step) {
    const std::int32_t count = strings.GetCount();
    const std::int32_t y = pick(0, count - 1);
    // Columns up to three past the line's width are allowed, so padding gets its share of the
    // edits.
    const std::int32_t x = pick(0, source.LineWidth(y) + 3);
    editor.caret = {x, y};
    switch (pick(0, 7)) {
      case 0:
      case 1:
        Type(x, y, words[pick(0, 7)]);
        break;
      case 2:
        source.DeleteText(pick(0, 4) == 0 ? MaxInt : pick(1, 5));
        break;
      case 3:
        source.NewLine();
        break;
      case 4:
        source.JoinLines(0);
        break;
      case 5: {
        const std::int32_t y2 = std::min(count - 1, y + pick(0, 3));
        const WideString texts[] = {u"", u"Q", u"r\r\ns", u"t\r\n\r\nu\r\n"};
        // When both ends fall on the same row, the end column may lie left of the start, so
        // reversed ranges occur too.
        source.ReplaceRange(x, y, pick(0, source.LineWidth(y2) + 1), y2, texts[pick(0, 3)]);
        break;
      }
      case 6: {
        auto blocks = Outline(strings);
        if (!blocks.empty()) {
          const auto& b = blocks[static_cast<std::size_t>(pick(0, static_cast<int>(blocks.size()) - 1))];
          source.UndoManager().BeginGroup(kTyping);
          // A block is named by first line and level, since several can start on one line; the
          // third argument flips its collapsed state.
          source.SetOutlineHidden(b.First, b.Level, !b.Collapsed);
          source.UndoManager().EndGroup();
        }
        break;
      }
      default: {
        const std::int32_t y2 = y + pick(1, 4);
        // Both ends must lie at the same level, and the new block goes one level deeper.
        if (y2 < count && strings.CanAddBlock(y, y2) &&
            strings.LineBlock(y)->Level() == strings.LineBlock(y2)->Level()) {
          const std::int32_t level = strings.LineBlock(y)->Level() + 1;
          bool childInside = false;
          for (const auto& b : Outline(strings))
            if (b.First >= y && b.Last <= y2) childInside = true;
          // Ranges that already hold a block are skipped, so blocks made by the script do not
          // adopt children.
          if (childInside) break;
          source.UndoManager().BeginGroup(kTyping);
          source.ChangeOutline(y, level, y2, y);
          source.UndoManager().EndGroup();
        }
        break;
      }
    }
    ASSERT_TRUE(OutlineConsistent(strings)) << "after step " << step;
  }
  const WideString endText = Text();
  const auto endOutline = Outline(strings);
  int undos = 0;
  while (source.CanUndo()) {
    source.Undo();
    ASSERT_TRUE(OutlineConsistent(strings)) << "after undo " << undos;
    // The limit ends the test if undo never empties its list.
    ASSERT_LT(++undos, 1000);
  }
  EXPECT_EQ(Text(), startText);
  // Text alone would not show a lost collapse flag or a wrong level, so the outline is compared as
  // well.
  EXPECT_EQ(Outline(strings), startOutline);
  while (source.CanRedo()) {
    source.Redo();
    ASSERT_TRUE(OutlineConsistent(strings));
  }
  EXPECT_EQ(Text(), endText);
  EXPECT_EQ(Outline(strings), endOutline);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomScript, ::testing::Values(1u, 2u, 3u, 17u, 2024u, 99991u));

}  // namespace
}  // namespace pw::editor
