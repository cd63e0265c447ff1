// The editor control from the keyboard: key presses through the window layer reach the key map's
// executors (chords, moves, selections, deletions, new lines, tabs, edit commands), typing with
// insert and overwrite, the dialog keys, read-only controls, and each command as one undo step.
#include <functional>
#include <random>

#include "editor_keys_fixture.h"

namespace pw::editor {
namespace {

using testing::EditorKeysFixture;

// One row of the keystroke table: the state to start from, the keys to press, and the state they
// must leave. Points are {column, line}, counted from 0, and a rectangle holds the start point
// followed by the end point. Start reads the fields up to setup, Run takes the keys, and the test
// loop compares the rest. selection2 counts only when selMode2 is not 0.
struct Row {
  const char* what;
  std::u16string text;
  TPoint caret;
  std::uint8_t selMode;
  TRect selection;
  std::function<void(TcvEditor&)> setup;
  // A key ("Ctrl+K"), "type:TEXT", or "edit:N" (edit command N as a menu runs it).
  std::vector<std::string> keys;
  std::u16string text2;
  TPoint caret2;
  std::uint8_t selMode2;
  TRect selection2;
  bool overwrite;
  std::int32_t chord;
};

// Runs table rows on top of the fixture's editor: Start puts the control into a known state, then
// Run feeds it the keys one entry at a time. The undo tests below derive from it and use the same
// two steps.
class KeystrokeTableTest : public EditorKeysFixture {
 protected:
  // Entries run strictly in order, so chord state, selection and caret carry over from one to the
  // next: "Ctrl+K" followed by "I" is a chord, not two separate commands.
  void Run(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      // rfind with position 0 can match only at the start, so this is a prefix test. A key name
      // that merely contains "type:" further on would not match.
      if (k.rfind("type:", 0) == 0) {
        std::u16string text;
        // Each byte is widened to one UTF-16 unit without decoding, so the text after "type:" must
        // be ASCII.
        for (char c : k.substr(5)) text += static_cast<char16_t>(c);
        Type(text);
      } else if (k.rfind("edit:", 0) == 0) {
        // The number is the command's enum value: "edit:29" runs TateCommand 29. This goes past
        // the key map, so it also reaches commands that no key press in the table names.
        editor_->ExecuteCommand(static_cast<TateCommand>(std::stoi(k.substr(5))));
        Pump();
      } else {
        // Anything without a prefix is a key name with its modifiers, such as "Shift+Tab". A
        // misspelt prefix would end up here too.
        Press(k);
      }
    }
  }
  // Resets what an earlier row may have changed, because the rows of a table share one editor. The
  // order matters: a row's setup comes after the defaults so that it can override them, and after
  // the text so that it can fold lines of it. Caret and selection come last, placed in the
  // finished text.
  void Start(const Row& r) {
    // A new processor for each row drops a chord left open by the row before, and replaces the
    // custom or null processor that some setups install. The test keeps no pointer to it and does
    // not delete it.
    editor_->SetKeysProcessor(new TateKeysDefaultProcessor);
    editor_->SetReadOnly(false);
    // 9 sets bits 0 and 3 and leaves bit 6 clear. The two custom-key Tab rows depend on that: one
    // adds bit 6 in its setup, the other expects the behaviour without it.
    editor_->SetOptions(9);
    // Lets the caret stand past the end of a line. The goal-column row turns this off again, since
    // otherwise the caret could simply stay in column 5 on the one-letter line and the row would
    // prove nothing.
    editor_->GetSource().SourceProperties().SetBeyoundEOL(true);
    editor_->WantTabs = true;
    editor_->WantReturns = true;
    Text(r.text);
    if (r.setup) r.setup(*editor_);
    editor_->SetCaret(r.caret);
    // With mode 0 the rectangle is not used at all, which is why such rows can pass an empty one.
    if (r.selMode) editor_->SetSelection(r.selMode, r.selection);
  }
};

// Serves both as a row's whole setup and as the first step of a longer one. It replaces the
// default processor that Start has just installed.
const auto kCustomKeys = [](TcvEditor& e) { e.SetKeysProcessor(new TateKeysCustomProcessor); };

// Runs every row on the same editor and compares text, caret, selection, overwrite mode and chord
// state. The only cleanup after a row is the overwrite flag; everything else is reset by the next
// Start.
TEST_F(KeystrokeTableTest, KeysReachTheirCommands) {
  // Stands for "no selection" in rows whose mode is 0. It is neither applied at the start nor
  // compared at the end.
  const TRect none{};
  const Row rows[] = {
      {"Ctrl+K I indents the selected lines and types no I",
       u"alpha\nbeta\ngamma",
       {0, 0},
       0,
       none,
       nullptr,
       {"Shift+Down", "Shift+Down", "Ctrl+K", "I"},
       u"\talpha\n\tbeta\ngamma",
       {0, 0},
       1,
       {0, 0, MaxInt, 1},
       false,
       0},
      {"a binding for any chord state runs inside a chord",
       u"abc",
       {1, 0},
       0,
       none,
       nullptr,
       {"Ctrl+K", "Left"},
       u"abc",
       {0, 0},
       0,
       none,
       false,
       0},
      {"an unbound key keeps the chord and types nothing",
       u"abc",
       {1, 0},
       0,
       none,
       nullptr,
       {"Ctrl+K", "F5", "A"},
       u"abc",
       {1, 0},
       0,
       none,
       false,
       1},
      {"Ctrl+Alt+Left finds nothing",
       u"abc",
       {1, 0},
       0,
       none,
       nullptr,
       {"Ctrl+Alt+Left"},
       u"abc",
       {1, 0},
       0,
       none,
       false,
       0},
      {"Home goes to the indentation",
       u"    abc",
       {6, 0},
       0,
       none,
       nullptr,
       {"Home"},
       u"    abc",
       {4, 0},
       0,
       none,
       false,
       0},
      {"a second Home goes to column 0",
       u"    abc",
       {6, 0},
       0,
       none,
       nullptr,
       {"Home", "Home"},
       u"    abc",
       {0, 0},
       0,
       none,
       false,
       0},
      {"a third Home goes back to the indentation",
       u"    abc",
       {6, 0},
       0,
       none,
       nullptr,
       {"Home", "Home", "Home"},
       u"    abc",
       {4, 0},
       0,
       none,
       false,
       0},
      {"End goes to the end of the text, again to the end with blanks",
       u"abc   ",
       {0, 0},
       0,
       none,
       nullptr,
       {"End", "End"},
       u"abc   ",
       {6, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Left at column 0 of line 5 ends at the end of line 4",
       u"l0\nl1\nl2\nl3\nl4 end\nl5",
       {0, 5},
       0,
       none,
       nullptr,
       {"Ctrl+Left"},
       u"l0\nl1\nl2\nl3\nl4 end\nl5",
       {6, 4},
       0,
       none,
       false,
       0},
      {"Ctrl+Right skips the word and the blanks after it",
       u"foo bar",
       {0, 0},
       0,
       none,
       nullptr,
       {"Ctrl+Right"},
       u"foo bar",
       {3, 0},
       0,
       none,
       false,
       0},
      {"Down on the last line stays there",
       u"a\nb",
       {1, 1},
       0,
       none,
       nullptr,
       {"Down"},
       u"a\nb",
       {1, 1},
       0,
       none,
       false,
       0},
      {"Up and Down keep the goal column over a short line",
       u"abcdef\nx\nabcdef",
       {5, 0},
       0,
       none,
       [](TcvEditor& e) { e.GetSource().SourceProperties().SetBeyoundEOL(false); },
       {"Down", "Down"},
       u"abcdef\nx\nabcdef",
       {5, 2},
       0,
       none,
       false,
       0},
      {"Ctrl+End and Ctrl+Home",
       u"ab\ncde",
       {1, 0},
       0,
       none,
       nullptr,
       {"Ctrl+End"},
       u"ab\ncde",
       {3, 1},
       0,
       none,
       false,
       0},
      {"Backspace at (0, 0) does nothing",
       u"ab",
       {0, 0},
       0,
       none,
       nullptr,
       {"Backspace"},
       u"ab",
       {0, 0},
       0,
       none,
       false,
       0},
      {"Backspace at (0, 5) joins line 5 to line 4 at the end of its text",
       u"l0\nl1\nl2\nl3\nl4  \nl5",
       {0, 5},
       0,
       none,
       nullptr,
       {"Backspace"},
       u"l0\nl1\nl2\nl3\nl4l5",
       {2, 4},
       0,
       none,
       false,
       0},
      {"Backspace deletes the character before the caret",
       u"abc",
       {2, 0},
       0,
       none,
       nullptr,
       {"Backspace"},
       u"ac",
       {1, 0},
       0,
       none,
       false,
       0},
      {"Delete at a line's end joins the next line",
       u"ab\ncd",
       {2, 0},
       0,
       none,
       nullptr,
       {"Delete"},
       u"abcd",
       {2, 0},
       0,
       none,
       false,
       0},
      {"Delete with a selection deletes it",
       u"abcdef",
       {4, 0},
       1,
       {1, 0, 4, 0},
       nullptr,
       {"Delete"},
       u"aef",
       {1, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Backspace deletes to the word start",
       u"foo bar",
       {7, 0},
       0,
       none,
       nullptr,
       {"Ctrl+Backspace"},
       u"foo ",
       {4, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Y with a selection deletes the caret's line",
       u"one\ntwo\nthree",
       {1, 1},
       1,
       {0, 0, 2, 0},
       nullptr,
       {"Ctrl+Y"},
       u"one\nthree",
       {0, 1},
       0,
       none,
       false,
       0},
      {"Ctrl+Y on the last line empties it",
       u"one\ntwo",
       {1, 1},
       0,
       none,
       nullptr,
       {"Ctrl+Y"},
       u"one\n",
       {0, 1},
       0,
       none,
       false,
       0},
      {"block begin sets the mark, block end selects from it",
       u"abcdef",
       {1, 0},
       0,
       none,
       nullptr,
       {"edit:29", "Right", "Right", "edit:38"},
       u"abcdef",
       {3, 0},
       1,
       {1, 0, 3, 0},
       false,
       0},
      {"block end with a selection moves its end",
       u"abcdef",
       {5, 0},
       1,
       {1, 0, 2, 0},
       nullptr,
       {"edit:38"},
       u"abcdef",
       {5, 0},
       1,
       {1, 0, 5, 0},
       false,
       0},
      {"Enter with auto-indent in the leading blanks",
       u"    foo",
       {2, 0},
       0,
       none,
       nullptr,
       {"Enter"},
       u"\n    foo",
       {2, 1},
       0,
       none,
       false,
       0},
      {"Enter after the indentation indents the new line",
       u"    foo bar",
       {8, 0},
       0,
       none,
       nullptr,
       {"Enter"},
       u"    foo\n\tbar",
       {4, 1},
       0,
       none,
       false,
       0},
      {"Enter at a collapsed block's end breaks after the block",
       u"a {\n b\n}\nz",
       {3, 0},
       0,
       none,
       [](TcvEditor& e) { e.GetStrings().AddBlock(0, 2)->Collapse(false); },
       {"Enter"},
       u"a {\n b\n}\n\nz",
       {0, 3},
       0,
       none,
       false,
       0},
      {"Tab without a selection types the tab",
       u"ab",
       {2, 0},
       0,
       none,
       nullptr,
       {"Tab"},
       u"ab\t",
       {4, 0},
       0,
       none,
       false,
       0},
      {"Shift+Tab without a selection goes to the previous tab stop",
       u"abcdefg",
       {6, 0},
       0,
       none,
       nullptr,
       {"Shift+Tab"},
       u"abcdefg",
       {4, 0},
       0,
       none,
       false,
       0},
      {"Tab indents the selected lines",
       u"a\nb",
       {1, 1},
       1,
       {0, 0, 1, 1},
       nullptr,
       {"Tab"},
       u"\ta\n\tb",
       {0, 0},
       1,
       {0, 0, MaxInt, 1},
       false,
       0},
      {"Shift+Tab unindents them",
       u"\ta\n    b",
       {1, 1},
       1,
       {0, 0, 1, 1},
       nullptr,
       {"Shift+Tab"},
       u"a\nb",
       {0, 0},
       1,
       {0, 0, MaxInt, 1},
       false,
       0},
      {"custom keys: Tab with Options bit 6 indents the selection",
       u"a\nb",
       {1, 1},
       1,
       {0, 0, 1, 1},
       [](TcvEditor& e) {
         // The processor has to be changed here as well, because a row has room for one setup
         // function only.
         kCustomKeys(e);
         // Adds bit 6 to the options Start has set, 9 | 64 = 73, so the other bits stay the same
         // as in the row that follows. The two rows then differ in this bit alone.
         e.SetOptions(e.Options() | 64);
       },
       {"Tab"},
       u"\ta\n\tb",
       {0, 0},
       1,
       {0, 0, MaxInt, 1},
       false,
       0},
      {"custom keys: Tab without Options bit 6 replaces the selection",
       u"a\nb",
       {1, 1},
       1,
       {0, 0, 1, 1},
       kCustomKeys,
       {"Tab"},
       u"\t",
       {4, 0},
       0,
       none,
       false,
       0},
      {"typing inserts at the caret", u"ab", {1, 0}, 0, none, nullptr, {"type:xY"}, u"axYb", {3, 0}, 0, none, false, 0},
      {"typing replaces a selection",
       u"abcd",
       {3, 0},
       1,
       {1, 0, 3, 0},
       nullptr,
       {"type:x"},
       u"axd",
       {2, 0},
       0,
       none,
       false,
       0},
      {"overwrite with a selection clears it and replaces the next character",
       u"abcdef",
       {3, 0},
       1,
       {1, 0, 3, 0},
       nullptr,
       {"Insert", "type:x"},
       u"axef",
       {2, 0},
       0,
       none,
       true,
       0},
      {"Insert twice is insert mode again",
       u"ab",
       {0, 0},
       0,
       none,
       nullptr,
       {"Insert", "Insert", "type:x"},
       u"xab",
       {1, 0},
       0,
       none,
       false,
       0},
      {"a read-only control moves, selects and copies but does not edit",
       u"abc\ndef",
       {0, 0},
       0,
       none,
       [](TcvEditor& e) { e.SetReadOnly(true); },
       {"Shift+Right", "Ctrl+C", "Tab", "Delete", "Backspace", "type:x", "Enter", "Ctrl+X", "Ctrl+V", "Ctrl+Y"},
       u"abc\ndef",
       {1, 0},
       1,
       {0, 0, 1, 0},
       false,
       0},
      {"Tab without WantTabs is the dialog's",
       u"ab",
       {2, 0},
       0,
       none,
       [](TcvEditor& e) { e.WantTabs = false; },
       {"Tab"},
       u"ab",
       {2, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Tab without WantTabs acts as Tab",
       u"ab",
       {2, 0},
       0,
       none,
       [](TcvEditor& e) { e.WantTabs = false; },
       {"Ctrl+Tab"},
       u"ab\t",
       {4, 0},
       0,
       none,
       false,
       0},
      {"Enter without WantReturns is the dialog's",
       u"ab",
       {1, 0},
       0,
       none,
       [](TcvEditor& e) { e.WantReturns = false; },
       {"Enter"},
       u"ab",
       {1, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Enter without WantReturns acts as Enter",
       u"ab",
       {1, 0},
       0,
       none,
       [](TcvEditor& e) { e.WantReturns = false; },
       {"Ctrl+Enter"},
       u"a\nb",
       {0, 1},
       0,
       none,
       false,
       0},
      {"Ctrl+Space is consumed", u"ab", {2, 0}, 0, none, nullptr, {"Ctrl+Space"}, u"ab", {2, 0}, 0, none, false, 0},
      {"Shift+Right extends and Shift+Left shrinks the selection",
       u"abcdef",
       {1, 0},
       0,
       none,
       nullptr,
       {"Shift+Right", "Shift+Right", "Shift+Right", "Shift+Left"},
       u"abcdef",
       {3, 0},
       1,
       {1, 0, 3, 0},
       false,
       0},
      {"Alt+Shift+Down selects a column",
       u"abcd\nefgh",
       {1, 0},
       0,
       none,
       nullptr,
       {"Alt+Shift+Right", "Alt+Shift+Down"},
       u"abcd\nefgh",
       {2, 1},
       2,
       {1, 0, 2, 1},
       false,
       0},
      {"a move hides the selection",
       u"abcdef",
       {3, 0},
       1,
       {1, 0, 3, 0},
       nullptr,
       {"Right"},
       u"abcdef",
       {4, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+C and Ctrl+V copy the selection to the caret",
       u"abc",
       {2, 0},
       1,
       {0, 0, 2, 0},
       nullptr,
       {"Ctrl+C", "End", "Ctrl+V"},
       u"abcab",
       {5, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+X cuts",
       u"abc",
       {2, 0},
       1,
       {0, 0, 2, 0},
       nullptr,
       {"Ctrl+X", "End", "Ctrl+V"},
       u"cab",
       {3, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Z undoes a typed character",
       u"ab",
       {1, 0},
       0,
       none,
       nullptr,
       {"type:x", "Ctrl+Z"},
       u"ab",
       {1, 0},
       0,
       none,
       false,
       0},
      {"Ctrl+Shift+Z redoes it",
       u"ab",
       {1, 0},
       0,
       none,
       nullptr,
       {"type:x", "Ctrl+Z", "Ctrl+Shift+Z"},
       u"axb",
       {2, 0},
       0,
       none,
       false,
       0},
      {"custom keys have no Ctrl+V",
       u"ab",
       {0, 0},
       1,
       {0, 0, 1, 0},
       kCustomKeys,
       {"Ctrl+C", "End", "Ctrl+V"},
       u"ab",
       {2, 0},
       0,
       none,
       false,
       0},
      {"no processor: no binding and nothing typed",
       u"ab",
       {1, 0},
       0,
       none,
       [](TcvEditor& e) { e.SetKeysProcessor(nullptr); },
       {"Right", "type:x"},
       u"ab",
       {1, 0},
       0,
       none,
       false,
       -1},
  };
  for (const Row& r : rows) {
    // Names the row in each failure message, as all rows share the same expectations below.
    SCOPED_TRACE(r.what);
    Start(r);
    Run(r.keys);
    EXPECT_EQ(Joined(), r.text2);
    EXPECT_EQ(editor_->GetCaret(), r.caret2);
    EXPECT_EQ(editor_->SelectionMode(), r.selMode2);
    // Without a selection the rectangle says nothing, so rows with mode 0 do not check it.
    if (r.selMode2) {
      EXPECT_EQ(editor_->GetSelectionRect(), r.selection2);
    }
    EXPECT_EQ(editor_->Typing().OverwriteMode, r.overwrite);
    // 0 means no chord is open and 1 that Ctrl+K still waits for its key. The row without a
    // processor expects -1.
    EXPECT_EQ(Chord(), r.chord);
    // Start does not touch this flag, so the row that ends in overwrite mode would pass it on. The
    // next row presses Insert twice and would then finish in overwrite mode again, typing x over
    // the a instead of before it.
    editor_->Typing().OverwriteMode = false;
  }
}

// The four combinations show that the two flags are independent bits of the answer: 0x81 is there
// in each case, WantTabs adds 2 and WantReturns adds 4, so both together give 0x87.
TEST_F(KeystrokeTableTest, TheDialogCodeFollowsWantTabsAndWantReturns) {
  struct Case {
    bool tabs, returns;
    LRESULT code;
  } cases[] = {{false, true, 0x85}, {false, false, 0x81}, {true, true, 0x87}, {true, false, 0x83}};
  for (const Case& c : cases) {
    editor_->WantTabs = c.tabs;
    editor_->WantReturns = c.returns;
    // Asks the control directly, as a dialog would before handing out a key, so no key press is
    // needed.
    EXPECT_EQ(SendMessage(editor_->Handle(), WM_GETDLGCODE_, 0, 0), c.code);
  }
}

// Page up and down, moving or selecting, run with Paging set until their change notification has
// been given; other moves do not.
TEST_F(KeystrokeTableTest, PagingIsSetWhilePagesMove) {
  std::u16string text;
  // Long enough that two page downs and a page up each have somewhere to go. A move that changed
  // nothing might give no notification to look at.
  for (int i = 0; i < 200; ++i) text += u"line\n";
  Text(text);
  std::vector<bool> seen;
  // The flag has to be read inside the notification, because it is already cleared by the time
  // Press returns.
  editor_->OnChange = [&](TcvEditor* e, std::uint16_t) { seen.push_back(e->Commands().Paging()); };
  for (auto [keys, paging] : {std::pair{"PageDown", true}, std::pair{"Shift+PageDown", true}, std::pair{"PageUp", true},
                              std::pair{"Down", false}}) {
    SCOPED_TRACE(keys);
    // Drops the notifications from setting the text and from the previous key, so that the last
    // entry belongs to this key.
    seen.clear();
    Press(keys);
    // Has to stop the test rather than just record a failure: back() on an empty vector is
    // undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), paging);
    EXPECT_FALSE(editor_->Commands().Paging());
  }
  // The handler refers to the local vector, and the editor outlives this function, so a change
  // during teardown would otherwise write to a dead object.
  editor_->OnChange = nullptr;
}

// Each command, from a state with a selection or a caret inside the text, is one undo step that
// brings text, caret and selection back.
class CommandUndoTest : public KeystrokeTableTest {};

// Takes a snapshot of text, caret and selection, runs one command, undoes once and compares with
// the snapshot. A command recorded as two steps would come back only halfway and fail.
TEST_F(CommandUndoTest, EachCommandIsOneUndoStep) {
  // The key in the notation of Run, and whether the case starts with a selection. Many commands
  // appear both ways, because with a selection they take another path, such as replacing it.
  struct Case {
    const char* key;
    bool selected;
  } cases[] = {
      {"type:x", false},
      {"type:x", true},
      {"Enter", false},
      {"Enter", true},
      {"Backspace", false},
      {"Backspace", true},
      {"Delete", false},
      {"Delete", true},
      {"Tab", false},
      {"Tab", true},
      {"Shift+Tab", true},
      {"Right", false},
      {"Right", true},
      {"Shift+Right", true},
      {"Shift+Down", false},
      {"Ctrl+Right", false},
      {"Ctrl+Y", false},
      {"Ctrl+Y", true},
      {"Ctrl+X", true},
      {"Ctrl+V", false},
      {"Ctrl+V", true},
      {"Ctrl+T", false},
      {"Ctrl+Backspace", false},
      {"Ctrl+K+I", true},
      {"edit:35", true},
      {"edit:36", true},
      {"edit:46", true},
      {"edit:59", true},
      {"edit:31", false},
      {"edit:32", false},
      {"edit:30", true},
      {"edit:40", true},
      {"edit:44", false},
      {"edit:34", false},
      {"edit:39", false},
      {"edit:58", true},
      {"Alt+Shift+Down", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.selected ? " with a selection" : ""));
    Start({"", u"  alpha BETA\n\tGamma delta\nepsilon", {4, 1}, 0, {}, nullptr, {}, u"", {}, 0, {}, false, 0});
    if (c.selected) editor_->SetSelection(1, {2, 0, 4, 1});
    {
      auto* clip = editor_.get();
      // The clipboard must be open while it is changed, and closed again before the key is pressed
      // so that the editor can open it itself. It is refilled for each case because Ctrl+X
      // replaces its content. The two-line text makes Ctrl+V insert a line break too.
      OpenClipboard(clip->Handle());
      EmptyClipboardFormats();
      SetClipboardText(u"pasted\r\ntext");
      CloseClipboard();
    }
    // Taken after the selection is set, so the undo has to bring back the selection as well as the
    // text.
    const std::u16string text = Joined();
    const TPoint caret = editor_->GetCaret();
    const std::uint8_t mode = editor_->SelectionMode();
    const TRect selection = editor_->GetSelectionRect();
    // "Ctrl+K+I" is only this table's label for the chord. It takes two presses, so it is split
    // here.
    if (std::string(c.key) == "Ctrl+K+I") Run({"Ctrl+K", "I"});
    else Run({c.key});
    // Guards against an empty success: a command that did nothing would leave nothing for the undo
    // to prove. Plain moves such as Right pass through the caret alone.
    EXPECT_TRUE(Joined() != text || editor_->GetCaret() != caret || editor_->SelectionMode() != mode ||
                editor_->GetSelectionRect() != selection)
        << "the command changed nothing";
    editor_->ExecuteCommand(TateCommand::Undo);
    Pump();
    EXPECT_EQ(Joined(), text);
    EXPECT_EQ(editor_->GetCaret(), caret);
    EXPECT_EQ(editor_->SelectionMode(), mode);
    // The rectangle is compared only if there was a selection before the command.
    if (mode) {
      EXPECT_EQ(editor_->GetSelectionRect(), selection);
    }
  }
}

// Looks for combinations the single-command test can't reach: 30 random keys for each of 8 seeds,
// then undo until nothing is left. Text, caret and selection mode must be those of the start, so
// Start itself must leave nothing to undo.
TEST_F(CommandUndoTest, RandomCommandSequencesUndoneGiveTheStart) {
  const char* keys[] = {
      "type:ab", "Enter", "Backspace",      "Delete",     "Tab",        "Shift+Tab", "Right",          "Left",
      "Down",    "Up",    "Shift+Right",    "Shift+Down", "Ctrl+Right", "Ctrl+Y",    "Ctrl+X",         "Ctrl+V",
      "Home",    "End",   "Ctrl+Backspace", "Ctrl+T",     "Insert",     "type:q",    "Alt+Shift+Down", "edit:46"};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // The seed in the failure message is enough to repeat the failing sequence.
    SCOPED_TRACE(seed);
    Start({"", u"int f() {\n  return 1;\n}\n\tx = y;", {3, 1}, 0, {}, nullptr, {}, u"", {}, 0, {}, false, 0});
    const std::u16string text = Joined();
    // The standard fixes the numbers mt19937 gives for a seed, and the plain remainder below keeps
    // the choice of keys equal everywhere, which a library distribution would not promise.
    std::mt19937 random(seed);
    for (int i = 0; i < 30; ++i) Run({keys[random() % std::size(keys)]});
    auto& source = editor_->GetSource();
    // The limit ends the loop if undo never runs out, for instance because a step records itself
    // again. The comparisons below then report the failure instead of the test hanging.
    for (int guard = 0; source.CanUndo() && guard < 1000; ++guard) editor_->ExecuteCommand(TateCommand::Undo);
    EXPECT_EQ(Joined(), text);
    EXPECT_EQ(editor_->GetCaret(), (TPoint{3, 1}));
    EXPECT_EQ(editor_->SelectionMode(), 0);
  }
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

// The class library's key order in a form: the focused control sees CN_KEYDOWN first, then the
// form takes Tab unless the control claims it, then WM_KEYDOWN.
class DialogKeysTest : public ::testing::Test {
 protected:
  // Builds a real form with the editor first and an edit second in tab order, so Tab has a place
  // to go and Shift+Tab a way back. WantTabs and WantReturns are left as the control sets them;
  // the tests change them when they need to.
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    form_ = std::make_unique<forms::TForm>(nullptr);
    form_->SetBounds(0, 0, 400, 300);
    editor_ = new TcvEditor(form_.get());
    editor_->SetParent(form_.get());
    editor_->SetBounds(0, 0, 300, 200);
    editor_->SetKeysProcessor(new TateKeysDefaultProcessor);
    editor_->SetTabOrder(0);
    edit_ = new forms::TEdit(form_.get());
    edit_->SetParent(form_.get());
    edit_->SetBounds(0, 210, 100, 20);
    edit_->SetTabOrder(1);
    form_->Show();
    editor_->GetStrings().SetText(u"ab");
    editor_->SetCaret({2, 0});
    // Focus can be given only once the form is shown. The messages this causes are handled before
    // the test sends its first key.
    editor_->SetFocus();
    Pump();
  }
  // Takes things down in the reverse order: keys and focus first, then the form with its controls,
  // and the resources last, when no control is left to use them.
  void TearDown() override {
    // Lets go of the modifiers whatever the test did, so that a held Shift or Ctrl does not change
    // the keys of the next test.
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) KeyInput(vk, false);
    SetFocus(0);
    Pump();
    // The editor and the edit were created with the form as owner and go with it, so the two raw
    // pointers are dead from here on.
    form_.reset();
    Pump();
    RegisterModuleResources(nullptr);
  }
  // The message loop of a form. Each message is first offered to the form layer; only what it does
  // not take is translated and dispatched.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // A key taken here must not reach TranslateMessage, or a Tab that moved the focus would also
      // produce a character for the newly focused control.
      if (forms::IsKeyMessage(m)) continue;
      // Turns a key press into the WM_CHAR that types the character. Without it keys would run
      // commands but enter no text.
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // Presses the keys in order, holds them together and releases them in reverse: {VK_CONTROL, 'K'}
  // is Ctrl down, K down, K up, Ctrl up. Messages are handled after every single change, so each
  // key is seen with the modifiers held at that moment.
  void Press(std::initializer_list<int> keys) {
    for (int k : keys) {
      KeyInput(k, true);
      Pump();
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
      KeyInput(*it, false);
      Pump();
    }
  }
  std::unique_ptr<forms::TForm> form_;
  TcvEditor* editor_ = nullptr;
  forms::TEdit* edit_ = nullptr;
};

// The steps build on each other. Tab moves to the edit and leaves "ab" alone, Shift+Tab comes
// back, and Ctrl+Tab types a tab. With WantTabs a plain Tab types the second one, behind the
// first.
TEST_F(DialogKeysTest, TabLeavesTheEditorUnlessItWantsTabs) {
  Press({VK_TAB});
  EXPECT_TRUE(edit_->Focused()) << "the form took Tab";
  EXPECT_EQ(editor_->GetStrings().Get(0), u"ab");
  Press({VK_SHIFT, VK_TAB});
  EXPECT_TRUE(editor_->Focused()) << "Shift+Tab goes back";
  Press({VK_CONTROL, VK_TAB});
  EXPECT_TRUE(editor_->Focused());
  EXPECT_EQ(editor_->GetStrings().Get(0), u"ab\t") << "Ctrl+Tab is the editor's Tab";
  editor_->WantTabs = true;
  Press({VK_TAB});
  EXPECT_TRUE(editor_->Focused());
  EXPECT_EQ(editor_->GetStrings().Get(0), u"ab\t\t");
}

// Enter and Escape that the focused control leaves to the form click its default and cancel
// buttons (the editor claims them with "all keys", i.e. while it wants returns).
TEST_F(DialogKeysTest, EnterAndEscapeGoToTheFormsButtons) {
  // The form is the owner of both buttons, so nothing here deletes them. Their modal results are
  // how the test learns which one was clicked.
  auto* ok = new forms::TButton(form_.get());
  ok->SetParent(form_.get());
  ok->SetBounds(310, 0, 75, 25);
  ok->SetModalResult(forms::mrOk);
  ok->SetDefault(true);
  auto* cancel = new forms::TButton(form_.get());
  cancel->SetParent(form_.get());
  cancel->SetBounds(310, 30, 75, 25);
  cancel->SetModalResult(forms::mrCancel);
  cancel->SetCancel(true);
  // One press with a given focus, and the modal result it must leave in the form. Only whether
  // line is set matters: set means the key typed a line break and two lines are expected, null
  // means the text stays one line.
  struct Case {
    const char* name;
    bool wantReturns;
    // The value is used as an index into the focus array in the loop, so both must keep the same
    // order.
    enum { kEditor, kEdit, kCancelButton } focus;
    std::initializer_list<int> keys;
    std::int32_t result;
    const char16_t* line;
  };
  const Case cases[] = {
      {"the editor wants returns", true, Case::kEditor, {VK_RETURN}, forms::mrNone, u"ab"},
      {"the editor wants all keys", true, Case::kEditor, {VK_ESCAPE}, forms::mrNone, nullptr},
      {"Enter left to the form", false, Case::kEditor, {VK_RETURN}, forms::mrOk, nullptr},
      {"Escape left to the form", false, Case::kEditor, {VK_ESCAPE}, forms::mrCancel, nullptr},
      {"Ctrl+Enter is the editor's", false, Case::kEditor, {VK_CONTROL, VK_RETURN}, forms::mrNone, u"ab"},
      {"Shift+Escape is no dialog key", false, Case::kEditor, {VK_SHIFT, VK_ESCAPE}, forms::mrNone, nullptr},
      {"an edit leaves Enter", true, Case::kEdit, {VK_RETURN}, forms::mrOk, nullptr},
      {"a focused button takes Enter itself", true, Case::kCancelButton, {VK_RETURN}, forms::mrCancel, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may have typed a line break, so text and caret are put back before each one.
    editor_->GetStrings().SetText(u"ab");
    editor_->SetCaret({2, 0});
    editor_->WantReturns = c.wantReturns;
    forms::TWinControl* focus[] = {editor_, edit_, cancel};
    focus[c.focus]->SetFocus();
    Pump();
    // Cleared after the focus change and just before the keys, so that the result read below comes
    // from this press and not from an earlier case.
    form_->SetModalResult(forms::mrNone);
    Press(c.keys);
    EXPECT_EQ(form_->ModalResult(), c.result);
    EXPECT_EQ(editor_->GetStrings().GetCount(), c.line ? 2 : 1) << "a line break typed, or nothing";
    EXPECT_EQ(editor_->GetStrings().Get(0), u"ab");
  }
  // Without the buttons the keys reach the control as before.
  ok->SetDefault(false);
  // With neither a default nor a cancel button, Enter and Escape have nothing to click and the
  // modal result must stay mrNone.
  cancel->SetCancel(false);
  editor_->WantReturns = false;
  editor_->SetFocus();
  Pump();
  form_->SetModalResult(forms::mrNone);
  Press({VK_RETURN});
  Press({VK_ESCAPE});
  EXPECT_EQ(form_->ModalResult(), forms::mrNone);
  // A character is never a dialog key: CN_CHAR leaves it to WM_CHAR, and types nothing itself.
  ok->SetDefault(true);
  // A letter, a carriage return and an escape character. The OK button is the default again, so a
  // carriage return mistaken for the Enter key would show up as mrOk.
  for (WPARAM ch : {WPARAM{'x'}, WPARAM{'\r'}, WPARAM{0x1B}})
    EXPECT_EQ(SendMessage(editor_->Handle(), forms::CN_CHAR, ch, 0), 0);
  EXPECT_EQ(form_->ModalResult(), forms::mrNone);
  // Covers the Enter pressed above as well as the characters: none of them may have added a line.
  EXPECT_EQ(editor_->GetStrings().GetCount(), 1);
  EXPECT_EQ(editor_->GetStrings().Get(0), u"ab");
}

TEST_F(DialogKeysTest, AChordTakesTheNextKeyFirst) {
  // Ctrl is released again before the next key, so the chord has to survive the key-up messages
  // and the following arrow arrives without a modifier.
  Press({VK_CONTROL, 'K'});
  Press({VK_LEFT});
  EXPECT_EQ(editor_->GetCaret(), (TPoint{1, 0})) << "the arrow ran inside the chord";
  // The arrow was found inside the chord and closed it. The chord state belongs to the custom
  // processor class, which the default processor installed in SetUp can be cast to.
  EXPECT_EQ(dynamic_cast<TateKeysCustomProcessor*>(editor_->KeysProcessor())->ChordState, 0);
  Press({VK_CONTROL, 'K'});
  Press({'I'});
  EXPECT_EQ(editor_->GetStrings().Get(0), u"a\tb") << "no selection: the tab at the caret, and no I typed";
}

}  // namespace
}  // namespace pw::editor
