// The editor control's line operations (indent, unindent, case), the bracket pair around the
// caret, typed and input-method characters, and the clipboard.
#include <cstring>

#include "editor_keys_fixture.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/ui/clipboard.h"

namespace pw::editor {
namespace {

using testing::EditorKeysFixture;

class LineOperationsTest : public EditorKeysFixture {};

TEST_F(LineOperationsTest, CommandsChangeEveryLineOfTheSelection) {
  struct Case {
    const char* what;
    std::u16string text;
    TRect selection;
    std::int32_t blockIndent;
    std::uint8_t command;
    std::u16string result;
  } cases[] = {
      {"indent skips a blank line", u"a\n\nb", {0, 0, 1, 2}, 4, 33, u"\ta\n\n\tb"},
      {"indent by two columns", u"a\nb", {0, 0, 1, 1}, 2, 33, u"  a\n  b"},
      {"unindent leaves a letter after two blanks", u"  x", {0, 0, 3, 0}, 4, 37, u"x"},
      {"unindent takes a whole tab", u"\tab", {0, 0, 3, 0}, 2, 37, u"ab"},
      {"unindent by the block indent", u"        a\n      b", {0, 0, 1, 1}, 4, 37, u"    a\n  b"},
      {"toggle case", u"aB1", {0, 0, 3, 0}, 4, 46, u"Ab1"},
      {"capitalise words", u"hello wORLD", {0, 0, 11, 0}, 4, 59, u"Hello World"},
      {"upper case of Cyrillic, Greek and accented text", u"привет αβγ éàü", {0, 0, 14, 0}, 4, 35, u"ПРИВЕТ ΑΒΓ ÉÀÜ"},
      {"lower case of them", u"ПРИВЕТ ΑΒΓ ÉÀÜ", {0, 0, 14, 0}, 4, 36, u"привет αβγ éàü"},
      {"toggle case of them", u"Жж Ωω", {0, 0, 5, 0}, 4, 46, u"жЖ ωΩ"},
      {"capitalise them", u"жук ωμέγα", {0, 0, 9, 0}, 4, 59, u"Жук Ωμέγα"},
      {"case within the selection only", u"abcdef", {2, 0, 4, 0}, 4, 35, u"abCDef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text(c.text);
    // The cases share one editor, so the block indent is set anew for each and does not leak from
    // the case before.
    editor_->GetSource().SourceProperties().SetBlockIndent(c.blockIndent);
    editor_->SetSelection(1, c.selection);
    editor_->ExecuteCommand(static_cast<TateCommand>(c.command));
    EXPECT_EQ(Joined(), c.result);
    // A command that changes several lines must be recorded as one step: a single Undo has to
    // bring back the whole text, and the stream selection mode stays set.
    editor_->ExecuteCommand(TateCommand::Undo);
    EXPECT_EQ(Joined(), c.text) << "one undo step";
    EXPECT_EQ(editor_->SelectionMode(), 1);
  }
}

// The indent string runs from the caret to the caret line's indent (a blank line takes the one of
// the nearest line above), in tabs where they reach a stop when the source uses tabs; indenting
// lines clears it.
TEST_F(LineOperationsTest, IndentStringRunsFromTheCaretToTheLinesIndent) {
  // The caret is column, then line. With 5 leading blanks and the caret at column 1 the string has
  // 5 - 1 = 4 blanks. With tabs, from column 2 to 8, the first tab reaches the stop at 4 and the
  // second the one at 8, hence two tabs.
  struct Case {
    const char* what;
    std::u16string text;
    TPoint caret;
    bool tabs;
    std::u16string indent;
  } cases[] = {
      {"from column 1 to 5", u"     x", {1, 0}, false, u"    "},
      {"a tab's columns", u"\tx", {0, 0}, false, u"    "},
      {"a blank line takes the line above", u"        x\n", {0, 1}, false, u"        "},
      {"in tabs", u"        x", {0, 0}, true, u"\t\t"},
      {"in tabs from column 2", u"        x", {2, 0}, true, u"\t\t"},
      {"at the indent", u"    x", {4, 0}, true, u""},
      {"past the indent", u"  x", {3, 0}, false, u""},
      {"no text above", u"\n", {0, 1}, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text(c.text);
    editor_->GetSource().SourceProperties().SetUseTabChar(c.tabs);
    editor_->SetCaret(c.caret);
    // The string is built on request from the current caret and the source's tab setting, so both
    // must be in place before this call.
    editor_->Edits().BuildIndentString();
    EXPECT_EQ(editor_->Edits().IndentString, c.indent);
  }
  editor_->SetSelection(1, {0, 0, 1, 0});
  // A value is planted by hand so that the empty string after Indent shows a clearing and not just
  // a string that was never filled.
  editor_->Edits().IndentString = u"  ";
  editor_->ExecuteCommand(TateCommand::Indent);
  EXPECT_EQ(editor_->Edits().IndentString, u"");
}

TEST_F(LineOperationsTest, WordCaseKeepsTheCaret) {
  Text(u"abc DEF ghi");
  // Column 5 is inside the middle word, which covers columns 4 to 6. The second command works on
  // the result of the first: 31 lowers the word and 32 raises it again, without touching its
  // neighbours.
  for (auto [command, result] : {std::pair{31, u"abc def ghi"}, std::pair{32, u"abc DEF ghi"}}) {
    editor_->SetCaret({5, 0});
    editor_->ExecuteCommand(static_cast<TateCommand>(command));
    EXPECT_EQ(Joined(), result);
    EXPECT_EQ(editor_->GetCaret(), (TPoint{5, 0}));
  }
}

TEST_F(LineOperationsTest, CaretSettersAreUndoStepsOfTheirOwn) {
  Text(u"abc\ndef");
  editor_->Selection().SetCaretX(2);
  // The caret goes from {0, 0} to {2, 0} and then to {2, 1}. The two undos go back through exactly
  // these places, so the two setters must not be merged into one step.
  editor_->Selection().SetCaretY(1);
  EXPECT_EQ(editor_->GetCaret(), (TPoint{2, 1}));
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(editor_->GetCaret(), (TPoint{2, 0}));
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(editor_->GetCaret(), (TPoint{0, 0}));
}

TEST_F(LineOperationsTest, CollapsibleBlocksAddedAndRemovedAsUndoSteps) {
  Text(u"a {\n b\n}\nz");
  editor_->Edits().AddCollapseBlock(0, 2);
  TateCollapseBlock* block = editor_->GetStrings().LineBlock(1);
  ASSERT_TRUE(block && block->IsBlock());
  EXPECT_EQ(block->StartLine(), 0);
  EXPECT_EQ(block->EndLine(), 2);
  EXPECT_THROW(editor_->Edits().AddCollapseBlock(1, 9), Exception);
  editor_->Edits().RemoveCollapseBlocks(1);
  // LineBlock still answers an object for a line outside any collapsible block, so IsBlock, not a
  // null check, tells the two apart. The block is looked up again here and after the undo instead
  // of using the pointer from before the removal.
  EXPECT_FALSE(editor_->GetStrings().LineBlock(1)->IsBlock());
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_TRUE(editor_->GetStrings().LineBlock(1)->IsBlock()) << "the removal undone";
}

TEST_F(LineOperationsTest, MovingAndCopyingTheSelectionToTheCaret) {
  Text(u"abc def");
  editor_->SetSelection(1, {0, 0, 3, 0});
  // SetCaret leaves the selection standing, which is what lets the caret be the target of the
  // move. A target inside the selected text is refused.
  editor_->SetCaret({1, 0});
  EXPECT_FALSE(editor_->Edits().MoveSelectionToCaret(true)) << "the caret inside the selection";
  editor_->SetCaret({7, 0});
  // True removes the text from its old place, false leaves it there. The move deletes and inserts,
  // yet one Undo must restore "abc def".
  EXPECT_TRUE(editor_->Edits().MoveSelectionToCaret(true));
  EXPECT_EQ(Joined(), u" defabc");
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(Joined(), u"abc def");
  editor_->SetSelection(1, {0, 0, 3, 0});
  editor_->SetCaret({7, 0});
  EXPECT_TRUE(editor_->Edits().MoveSelectionToCaret(false));
  EXPECT_EQ(Joined(), u"abc defabc");
}

TEST_F(LineOperationsTest, ColumnBlocksInsertedAtTheCaret) {
  Text(u"abcd\nefgh\nij");
  editor_->SetSelection(2, {1, 0, 3, 1});
  editor_->SetCaret({2, 2});
  editor_->ExecuteCommand(TateCommand::CopyBlock);
  // The block goes in at column 2 of the last line. Its second row has no line to go into, so one
  // is added and padded with two blanks to keep the column.
  EXPECT_EQ(Joined(), u"abcd\nefgh\nijbc\n  fg");
}

// ---- Brackets -----------------------------------------------------------------------------------

class BracketMatchingTest : public EditorKeysFixture {
 protected:
  // Sets the caret, has the pair worked out and returns opener and closer, or {-1, -1} twice when
  // there is none. Going through {0, 0} first gives each case the same starting caret.
  std::pair<TPoint, TPoint> At(TPoint caret) {
    editor_->SetCaret({0, 0});
    editor_->GetSource().SetCaretXY(caret.X, caret.Y);
    editor_->Marks().UpdateBrackets(editor_->GetCaret());
    return {editor_->Context().Bracket1, editor_->Context().Bracket2};
  }
};

TEST_F(BracketMatchingTest, ThePairAroundTheCaret) {
  const TPoint none{-1, -1};
  // The caret stands at the x, after a run of balanced brackets that the search must step back
  // over to reach the outer opener at column 0. With eleven closers x is at column 24 (1 + 11 + 11
  // + 1) and the search gives up; with ten it is at column 22 and the closer is at 23.
  std::u16string deep = u"(" + std::u16string(11, u'(') + std::u16string(11, u')') + u" x)";
  std::u16string ten = u"(" + std::u16string(10, u'(') + std::u16string(10, u')') + u" x)";
  std::u16string far = u"(\n" + std::u16string();
  for (int i = 0; i < 104; ++i) far += u"a\n";
  far += u"xy)";
  struct Case {
    const char* what;
    std::u16string text;
    TPoint caret, first, second;
  } cases[] = {
      {"between ( and )", u"f(a)", {2, 0}, {1, 0}, {3, 0}},
      {"after the ) without an outer pair", u"f(a) x", {5, 0}, none, none},
      {"after the ) inside an outer pair", u"{f(a) x}", {6, 0}, {0, 0}, {7, 0}},
      {"over lines", u"if {\n  a;\n}", {2, 1}, {3, 0}, {0, 2}},
      {"at the end of a line: none", u"f(a", {3, 0}, none, none},
      {"eleven closers stop the search", deep, {24, 0}, none, none},
      {"ten closers do not", ten, {22, 0}, {0, 0}, {23, 0}},
      {"an opener more than 100 lines above", far, {1, 105}, none, none},
      {"square brackets", u"a[i] = b[j + c[k]]", {12, 0}, {8, 0}, {17, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text(c.text);
    const auto [first, second] = At(c.caret);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST_F(BracketMatchingTest, BracketsInsideAStringLiteralAreIgnored) {
  TateHighLighter* highlighter = editor_->Highlighter();
  highlighter->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  editor_->SetHighlighter(highlighter);
  Text(u"g(x, \")\");");
  // The styles come from scanning the rows, so this has to run before GetCharStyle is asked and
  // before the brackets are looked up.
  editor_->GetSource().ScanRows(0, 0, true);
  // The arguments are line and column. Column 1 is the real opener and column 6 the parenthesis
  // inside the string; if both had the same style, the test would prove nothing. The right closer
  // is at column 8.
  editor_->Marks().BracketStyle = editor_->GetCharStyle(0, 1);
  ASSERT_NE(editor_->Marks().BracketStyle, editor_->GetCharStyle(0, 6)) << "the string has a style of its own";
  const auto [first, second] = At({3, 0});
  EXPECT_EQ(first, (TPoint{1, 0}));
  EXPECT_EQ(second, (TPoint{8, 0}));
}

// Without a kind set by hand, the brackets are the characters the highlighter classes as code
// punctuation: those in strings and comments take no part, in every built-in scheme's way.
TEST_F(BracketMatchingTest, TheHighlightersPunctuationIsTheBracketKind) {
  // BracketStyle is left alone here. In the first row the string's parenthesis is at column 6 and
  // the true closer at 11; in the second the comment's is at 7 and the true closer at 14.
  struct Case {
    const char* what;
    std::int32_t scheme;
    const char16_t* text;
    TPoint caret, first, second;
  } cases[] = {
      {"a string in C++", 2, u"f(a, \")\", b);", {3, 0}, {1, 0}, {11, 0}},
      {"a comment in C++", 2, u"f(a /* ) */, b);", {3, 0}, {1, 0}, {14, 0}},
      {"a string in Pascal", 1, u"f(a, ')', b);", {3, 0}, {1, 0}, {11, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TateHighLighter* highlighter = editor_->Highlighter();
    highlighter->CreateBuiltInParsers(c.scheme, TateBuiltInStyleNames{});
    editor_->SetHighlighter(highlighter);
    Text(c.text);
    editor_->GetSource().ScanRows(0, 0, true);
    const auto [first, second] = At(c.caret);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

// Nothing calls UpdateBrackets here: the key presses alone must refresh the pair. Two steps right
// put the caret at column 2, inside the parentheses; End puts it behind them, where the old pair
// must be cleared.
TEST_F(BracketMatchingTest, CaretMovesUpdateThePair) {
  Text(u"f(a) b");
  Press("Right");
  Press("Right");
  EXPECT_EQ(editor_->Context().Bracket1, (TPoint{1, 0}));
  Press("End");
  EXPECT_EQ(editor_->Context().Bracket1, (TPoint{-1, -1}));
}

// ---- Typed characters and input-method results -----------------------------------------------

class TypedInputTest : public EditorKeysFixture {};

TEST_F(TypedInputTest, AnInputMethodResultIsOneInsertion) {
  Text(u"xyzw");
  std::int32_t changes = 0;
  editor_->OnChange = [&](TcvEditor*, std::uint16_t flags) {
    // ckLines is a bit number and not a mask, hence the shift.
    if (flags & (1 << ckLines)) ++changes;
  };
  ImeResultInput(editor_->Handle(), u"abc");
  // The input arrives as messages, so the queue has to be pumped before the text is checked.
  Pump();
  EXPECT_EQ(Joined(), u"abcxyzw");
  EXPECT_EQ(editor_->GetCaret(), (TPoint{3, 0}));
  // Three characters, one change notice: the result is inserted as a whole and not unit by unit.
  EXPECT_EQ(changes, 1);
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(Joined(), u"xyzw") << "undone in one step";
  // In overwrite mode each unit replaces one character.
  editor_->Typing().OverwriteMode = true;
  ImeResultInput(editor_->Handle(), u"ab");
  Pump();
  EXPECT_EQ(Joined(), u"abzw");
  // The handler refers to the local counter, which ends with this function while the editor lives
  // on in the fixture, so it is taken off first.
  editor_->OnChange = nullptr;
}

// The key-press event sees each typed character whole (a character outside the code page is not
// taken for the one of its low byte) and holds it back by making it 0.
TEST_F(TypedInputTest, TheKeyPressEventSeesTheWideCharacter) {
  Text(u"");
  editor_->SetKeysProcessor(new TateKeysDefaultProcessor);
  std::u16string seen;
  // The key is passed by reference, so writing 0 reaches the caller. U+0141 has the low byte 0x41,
  // the code of A; if the event saw only that byte, this character would be held back too.
  editor_->OnKeyPress = [&](TcvEditor*, char16_t& key) {
    seen += key;
    if (key == u'A') key = 0;
  };
  Type(u"A\u0141b\u0416");
  EXPECT_EQ(seen, u"A\u0141b\u0416");
  EXPECT_EQ(Joined(), u"\u0141b\u0416") << "only A held back";
  editor_->OnKeyPress = nullptr;
}

TEST_F(TypedInputTest, LosingTheFocusForgetsAnUnfinishedResult) {
  Text(u"");
  // An input-method result that is still pending is planted by hand. The focus then goes to the
  // host window and back, after which x must come out alone, without the old "ab" and without
  // being counted as part of it.
  editor_->Typing().ImeCount = 2;
  editor_->Typing().ImeResult = u"ab";
  SetFocus(host_);
  SetFocus(editor_->Handle());
  Pump();
  Type(u"x");
  EXPECT_EQ(Joined(), u"x");
}

TEST_F(TypedInputTest, ASurrogatePairIsOneCharacter) {
  Text(u"ab");
  editor_->SetCaret({1, 0});
  Type(u"\xD83D\xDE00");
  // The literal is in two parts because b directly after \xDE00 would be read as one more hex
  // digit.
  EXPECT_EQ(Joined(),
            u"a\xD83D\xDE00"
            u"b");
  // The pair takes two units, so the caret moves from column 1 to 3.
  EXPECT_EQ(editor_->GetCaret(), (TPoint{3, 0}));
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(Joined(), u"ab") << "one undo step, no half left";
  // A lone half is typed alone.
  Type(
      u"\xD83D"
      u"c");
  // The undo put the caret back at column 1, so the lone half and the c land between a and b.
  EXPECT_EQ(Joined(),
            u"a\xD83D"
            u"cb");
}

TEST_F(TypedInputTest, TheTypedCharacterEventFollowsTheInsertion) {
  Text(u"");
  std::u16string seen;
  editor_->OnTypedChar = [&](TcvEditor* e, char16_t c) {
    seen += c;
    EXPECT_EQ(e->GetStrings().Get(0).back(), c);
  };
  Type(u"ab");
  EXPECT_EQ(seen, u"ab");
}

// ---- Clipboard ----------------------------------------------------------------------------------

class EditorClipboardTest : public EditorKeysFixture {
 protected:
  // The clipboard is shared by the tests, so it starts out empty here; otherwise a check that a
  // format is missing could fail because of an earlier test's copy.
  void SetUp() override {
    EditorKeysFixture::SetUp();
    editor_->SetKeysProcessor(new TateKeysDefaultProcessor);
    OpenClipboard(0);
    EmptyClipboardFormats();
    CloseClipboard();
  }
  // Returns the block with its closing zeros, so that callers can check the exact size as well as
  // the text. The clipboard is closed again at once, since the editor has to open it for its own
  // copy or paste.
  std::vector<std::uint8_t> Data(unsigned format) {
    std::vector<std::uint8_t> data;
    OpenClipboard(0);
    GetClipboardData(format, data);
    CloseClipboard();
    return data;
  }
};

TEST_F(EditorClipboardTest, CopyPutsThreeFormats) {
  Text(u"abc");
  editor_->ExecuteCommand(TateCommand::SelectAll);
  const std::string rtf = editor_->Clipboard().ExportRtf(editor_->GetSelectionRect());
  ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  Press("Ctrl+C");
  const auto ansi = Data(CF_TEXT);
  // The length of 4 takes in the literal's closing zero. The Unicode block is (3 + 1) * 2 = 8
  // bytes.
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), std::string("abc", 4));
  EXPECT_EQ(Data(CF_UNICODETEXT).size(), 8u);
  const auto block = Data(RegisterClipboardFormatW(u"Rich Text Format"));
  // The RTF block is twice the document's length plus 2 bytes, though the document is stored one
  // byte per character: 300 bytes would give a block of 602, with 302 zeros behind them.
  ASSERT_EQ(block.size(), rtf.size() * 2 + 2);
  EXPECT_EQ(std::string(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(rtf.size())), rtf);
  EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(rtf.size()), block.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(rtf.find("abc"), std::string::npos);
}

// Copies of more than a megabyte one after another: blocks that large get mappings of their own,
// which the clipboard's next blocks reuse with the earlier bytes in them. Each copy's document
// is at the start of its block and the rest of the block is zeros, also where a longer document
// was before it.
TEST_F(EditorClipboardTest, LargeCopiesOneAfterAnotherKeepTheirPaddingZero) {
  const auto lines = [](int count) {
    WideString text;
    for (int i = 0; i < count; ++i) text += u"int value = " + Utf8ToWide(std::to_string(i)) + u"; // a note\r\n";
    return text;
  };
  // The same size twice and then two smaller ones: a shorter document in a reused mapping has old
  // bytes behind it, which must have been zeroed.
  for (const int count : {40000, 40000, 36000, 30000}) {
    SCOPED_TRACE(::testing::Message() << count << " lines");
    Text(lines(count));
    editor_->ExecuteCommand(TateCommand::SelectAll);
    const std::string rtf = editor_->Clipboard().ExportRtf(editor_->GetSelectionRect());
    // This holds from 524287 bytes of RTF on (524287 * 2 + 2 = 1048576). If the export became more
    // compact, the test would stop here instead of passing without reaching the large blocks.
    ASSERT_GE(rtf.size() * 2 + 2, std::size_t{1} << 20);  // a mapping of its own
    Press("Ctrl+C");
    const auto block = Data(RegisterClipboardFormatW(u"Rich Text Format"));
    ASSERT_EQ(block.size(), rtf.size() * 2 + 2);
    EXPECT_EQ(std::memcmp(block.data(), rtf.data(), rtf.size()), 0);
    // The offset of the first non-zero byte after the document equals the block's size when there
    // is none, so a failure shows where the stray byte lies.
    EXPECT_EQ(std::find_if(block.begin() + static_cast<std::ptrdiff_t>(rtf.size()), block.end(),
                           [](std::uint8_t b) { return b != 0; }) -
                  block.begin(),
              static_cast<std::ptrdiff_t>(block.size()));
  }
}

// Each selection's copy holds GetSelText's text with one zero unit after it, the system code
// page's bytes of it with one zero byte (a pair beyond the basic plane one byte), and the
// document ExportRtf answers and writes: stream selections over several lines (whole, from and to
// a column, with tabs, non-ASCII and pairs, an empty line at either end), a selection on one line
// (padded past its end) and column selections.
TEST_F(EditorClipboardTest, CopyHoldsTheSelectedTextInEachFormat) {
  struct Case {
    const char16_t* text;
    std::uint8_t mode;
    TRect selection;
  };
  // MaxInt as the right column means up to the end of the last line. In {1, 0, 6, 0} the selection
  // reaches past the three characters of "abc", which brings in the padding. Mode 2 rows are
  // column selections, one of them across a surrogate pair.
  const Case cases[] = {
      {u"abc\r\ndef\r\nghi", 1, {0, 0, MaxInt, 2}},
      {u"abc\r\ndef\r\nghi", 1, {1, 0, 2, 2}},
      {u"a\tb\r\n\tc\td\r\ne", 1, {2, 0, 3, 1}},
      {u"\u00e9t\u00e9 \u20ac\r\n\xD83D\xDE00 x\r\n\u0101\u4e2d", 1, {0, 0, MaxInt, 2}},
      {u"\r\nmiddle\r\n", 1, {0, 0, MaxInt, 2}},
      {u"abc\r\ndef", 1, {1, 0, 6, 0}},
      {u"abcdef\r\ngh\r\nijklmn", 2, {1, 0, 4, 2}},
      {u"x\xD83D\xDE00y\r\nz", 2, {0, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    Text(c.text);
    editor_->SetSelection(c.mode, c.selection);
    const WideString text = editor_->GetSelText();
    // A copy without selected text puts nothing on the clipboard, so an empty string here would
    // make the comparisons below meaningless.
    ASSERT_FALSE(text.empty());
    const std::string rtf = editor_->Clipboard().ExportRtf(editor_->GetSelectionRect());
    TMemoryStream written;
    // The overload that writes to a stream must give the same bytes as the one that returns a
    // string.
    editor_->Clipboard().ExportRtf(editor_->GetSelectionRect(), written);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Memory()), static_cast<std::size_t>(written.GetSize())),
              rtf);
    Press("Ctrl+C");
    const auto unicode = Data(CF_UNICODETEXT);
    WideString expected = text;
    expected += u'\0';
    ASSERT_EQ(unicode.size(), expected.size() * sizeof(char16_t));
    EXPECT_EQ(std::memcmp(unicode.data(), expected.data(), unicode.size()), 0);
    const auto ansi = Data(CF_TEXT);
    const std::string bytes = WideToSystemCodePage(text);
    // The length is one more than the string's own, which takes in the zero that c_str guarantees
    // at the end.
    EXPECT_EQ(std::string(ansi.begin(), ansi.end()), std::string(bytes.c_str(), bytes.size() + 1));
    const auto block = Data(RegisterClipboardFormatW(u"Rich Text Format"));
    ASSERT_EQ(block.size(), rtf.size() * 2 + 2);
    EXPECT_EQ(std::string(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(rtf.size())), rtf);
  }
}

// The RTF follows the highlighter's style of each character: the keyword bold, the rest not.
TEST_F(EditorClipboardTest, TheRtfFollowsTheStylesOfEachCharacter) {
  editor_->Highlighter()->CreateBuiltInParsers(2, TateBuiltInStyleNames{});
  editor_->SetHighlighter(editor_->Highlighter());
  Text(u"int x; // note");
  editor_->GetSource().ScanRows(0, 0, true);
  // Column 0 is in the keyword int and column 9 in the comment. The styles must differ, or the
  // export would have no change to show.
  const std::int32_t keyword = editor_->GetCharStyle(0, 0), comment = editor_->GetCharStyle(0, 9);
  ASSERT_NE(keyword, comment);
  const std::string rtf = editor_->Clipboard().ExportRtf({0, 0, MaxInt, 0});
  // Of the two blanks after \b0 the first ends the control word and the second is the text's own.
  // The comment follows without a switch, since bold is already off.
  EXPECT_NE(rtf.find("\\b\\nosupersub int\\b0  x; // note}"), std::string::npos) << rtf;
  // The export starts in the middle of the keyword and must still open in the keyword's style, so
  // \b0 comes after "nt".
  const std::string from = editor_->Clipboard().ExportRtf({1, 0, MaxInt, 0});
  EXPECT_NE(from.find(" nt\\b0  x; // note}"), std::string::npos) << "from column 1: " << from;
}

TEST_F(EditorClipboardTest, CopyWithoutASelectionEmptiesTheClipboard) {
  Text(u"abc");
  OpenClipboard(0);
  // Some text is put there first, so that the missing format afterwards shows that the copy really
  // emptied the clipboard.
  SetClipboardText(u"before");
  CloseClipboard();
  Press("Ctrl+C");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(EditorClipboardTest, PastePrefersTheUnicodeText) {
  Text(u"");
  OpenClipboard(0);
  SetClipboardText(u"uni");
  const std::string ansi = "ansi";
  // Both formats are now on the clipboard with different texts, so the pasted word tells which one
  // was read.
  SetClipboardData(CF_TEXT, std::vector<std::uint8_t>(ansi.begin(), ansi.end() + 1));
  CloseClipboard();
  EXPECT_EQ(SendMessage(editor_->Handle(), 0x0432 /* EM_CANPASTE */, 0, 0), 1);
  Press("Ctrl+V");
  EXPECT_EQ(Joined(), u"uni");
  // ANSI text alone is read through the system code page.
  OpenClipboard(0);
  // The Unicode text has to go first, or it would be preferred again and the ANSI bytes would not
  // be read.
  EmptyClipboardFormats();
  const std::string euro = "\x80x";
  SetClipboardData(CF_TEXT, std::vector<std::uint8_t>(euro.begin(), euro.end() + 1));
  CloseClipboard();
  Press("Ctrl+V");
  // Byte 0x80 is the euro sign in Windows-1252. The paste follows the "uni" that is still in the
  // editor.
  EXPECT_EQ(Joined(), u"uni\u20ACx");
}

// A Unicode block is read up to its first zero unit, or whole when it has none.
TEST_F(EditorClipboardTest, PasteReadsABlockUpToItsZero) {
  struct Case {
    std::u16string units;
    std::u16string pasted;
  };
  // The first block has a zero after two of its five units, so "cd" must not appear. The second is
  // exactly 6 bytes with no zero, so the reader has to stop at the block's size.
  for (const Case& c : {Case{std::u16string(u"ab\0cd", 5), u"ab"}, Case{u"xyz", u"xyz"}}) {
    Text(u"");
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboardFormats();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.units.size() * 2);
    std::memcpy(GlobalLock(block), c.units.data(), c.units.size() * 2);
    GlobalUnlock(block);
    // As in Win32, a successful call hands the memory to the clipboard, so the test must not free
    // it.
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    CloseClipboard();
    Press("Ctrl+V");
    EXPECT_EQ(Joined(), c.pasted);
  }
}

TEST_F(EditorClipboardTest, TextOutsideTheCodePageRoundTrips) {
  Text(u"Жπ😀\nline");
  editor_->ExecuteCommand(TateCommand::SelectAll);
  // Here the copy comes in as a window message instead of a key, and must give the same result.
  SendMessage(editor_->Handle(), 0x0301 /* WM_COPY */, 0, 0);
  Press("Ctrl+End");
  Press("Ctrl+V");
  EXPECT_EQ(Joined(), u"Жπ😀\nlineЖπ😀\nline");
  // The pasted text spans two lines but is undone in one step.
  editor_->ExecuteCommand(TateCommand::Undo);
  EXPECT_EQ(Joined(), u"Жπ😀\nline");
}

TEST_F(EditorClipboardTest, CutOnAReadOnlyControlDoesNothing) {
  Text(u"abc");
  editor_->SetReadOnly(true);
  editor_->ExecuteCommand(TateCommand::SelectAll);
  // Cutting is tried by message and by key. SetUp emptied the clipboard, so the missing format
  // shows that a refused cut does not even copy.
  SendMessage(editor_->Handle(), 0x0300 /* WM_CUT */, 0, 0);
  Press("Ctrl+X");
  EXPECT_EQ(Joined(), u"abc");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // Copy still works.
  Press("Ctrl+C");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

// ---- The caret ----------------------------------------------------------------------------------

class EditorCaretTest : public testing::EditorKeysFixture {};

TEST_F(EditorCaretTest, TheCaretFollowsTheTextFocusAndModes) {
  Text(u"abc\ndef");
  Press("Right");
  RECT r;
  bool shown = false;
  // CaretWindow answers the window that owns the caret, or 0 when there is none, and fills in its
  // rectangle and whether it is shown.
  ASSERT_EQ(CaretWindow(&r, &shown), editor_->Handle());
  EXPECT_TRUE(shown);
  EXPECT_EQ(r.Width(), 2);
  EXPECT_EQ(r.Height(), editor_->Painter().LineHeight());
  const POINT at = editor_->TextToClient({1, 0});
  EXPECT_EQ(r.left, at.x);
  EXPECT_EQ(r.top, at.y);
  // The composition window stands at the caret.
  const HIMC context = ImmGetContext(editor_->Handle());
  COMPOSITIONFORM form;
  ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
  EXPECT_EQ(form.ptCurrentPos.x, at.x);
  EXPECT_EQ(ImmCompositionFont(editor_->Handle()), editor_->Font().Name());
  ImmReleaseContext(editor_->Handle(), context);
  // Overwrite mode with OverwriteCaret: a block over the next character.
  Press("Insert");
  CaretWindow(&r, &shown);
  // The caret is at column 1, before the b, so the block is as wide as that character.
  EXPECT_EQ(r.Width(), editor_->Painter().CharWidthOf(u'b', 0));
  // Still in overwrite mode: with the preference off the caret goes back to its width of 2. The
  // second Insert below then restores insert mode for the remaining steps.
  editor_->VisualProperties().Preferences().SetOverwriteCaret(false);
  editor_->UpdateCaret(false);
  CaretWindow(&r, &shown);
  EXPECT_EQ(r.Width(), 2);
  Press("Insert");
  // Losing the focus destroys it, unless CaretAlwaysVisible.
  SetFocus(host_);
  Pump();
  EXPECT_EQ(CaretWindow(), 0u);
  editor_->CaretAlwaysVisible = true;
  editor_->UpdateCaret(false);
  EXPECT_EQ(CaretWindow(), editor_->Handle());
  // The focus is given and taken away again, so that the caret has to survive an actual loss of
  // focus and not just be made by UpdateCaret.
  SetFocus(editor_->Handle());
  SetFocus(host_);
  Pump();
  EXPECT_EQ(CaretWindow(), editor_->Handle()) << "kept without the focus";
  editor_->CaretAlwaysVisible = false;
  // No caret with ScrollLockMode.
  DestroyCaret();
  // The caret left over from the previous step was destroyed first, so the 0 below means that
  // gaining the focus made no new one.
  editor_->Selection().ScrollLockMode = true;
  SetFocus(editor_->Handle());
  Pump();
  EXPECT_EQ(CaretWindow(), 0u);
  editor_->Selection().ScrollLockMode = false;
  // None left of the gutter's edge (scrolled to the right of the caret).
  editor_->SetLeftChar(5);
  editor_->UpdateCaret(false);
  EXPECT_EQ(CaretWindow(), 0u);
}

TEST_F(EditorCaretTest, ACaptureShowsTheCaretInverted) {
  Text(u"abc");
  Press("Right");
  // The first capture needs a window without a caret; UpdateCaret then makes it again for the
  // second, and nothing else changes between the two.
  DestroyCaret();
  const auto without = CaptureWindow(editor_->Handle(), true);
  editor_->UpdateCaret(false);
  const auto with = CaptureWindow(editor_->Handle(), true);
  RECT r;
  CaretWindow(&r);
  const auto pixel = [](const graphics::Bitmap& b, int x, int y) {
    // The mask drops the top byte of the 32-bit pixel, so only the colour is compared.
    return reinterpret_cast<const std::uint32_t*>(b.Row(y))[x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(with, r.left, r.top + 1), pixel(without, r.left, r.top + 1) ^ 0xFFFFFF);
  // The caret is 2 pixels wide, so 3 pixels to the right of its left edge the picture must be
  // unchanged.
  EXPECT_EQ(pixel(with, r.left + 3, r.top + 1), pixel(without, r.left + 3, r.top + 1));
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

TEST_F(EditorCaretTest, TypingPastTheRightEdgeScrollsAQuarterFurther) {
  const std::int32_t columns = editor_->View().VisibleColumns();
  // The line is 40 characters longer than the view, so its end does not limit the scrolling.
  Text(std::u16string(static_cast<std::size_t>(columns) + 40, u'x'));
  editor_->SetCaret({columns - 1, 0});
  Type(u"a");
  // The caret moves to column `columns`, one past the last visible one. One column of scrolling
  // would do, and a quarter of the width is added: with 80 columns the view starts at 1 + 20 = 21.
  EXPECT_EQ(editor_->LeftChar(), 1 + columns / 4) << "the caret at column " << columns;
  const std::int32_t left = editor_->LeftChar();
  Type(u"bc");
  EXPECT_EQ(editor_->LeftChar(), left) << "the next characters need no scroll";
  Press("Home");
  EXPECT_EQ(editor_->LeftChar(), 0);
}

}  // namespace
}  // namespace pw::editor
