// The key map: bindings, chords, replacement, exact shift states, and the default tables
// dispatched to a stand-in control that records its handler calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/control/editor.h"
#include "editor/control/key_map.h"

namespace pw::editor {
namespace {

class RecordingEditor : public TcvEditorIntf, public TateKeyCommands {
 public:
  void ExecuteMoveCommand(TateCommand) override {}
  void SetRange(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void GetCaretPos(TPoint& pos) const override { pos = {}; }
  void SetCaretPos(const TPoint&) override {}
  TPoint GetStoredPoint() const override { return {}; }
  void SetStoredPoint(const TPoint&) override {}
  TateHighLighter* GetCurrentHighlighter() const override { return nullptr; }
  std::int32_t GetStoredValue() const override { return 0; }
  void SetStoredValue(std::int32_t) override {}
  std::int32_t QueryLine(std::int32_t, std::int32_t) const override { return 0; }

  // The text names the handler as well as the command, so a binding that sends the right number to
  // the wrong family fails too.
  void MoveCommand(TateCommand c) override { calls.push_back("move " + std::to_string(int(c))); }
  void SelectCommand(TateCommand c) override { calls.push_back("select " + std::to_string(int(c))); }
  void BlockSelectCommand(TateCommand c) override { calls.push_back("block " + std::to_string(int(c))); }
  void DeleteCommand(TateCommand c) override { calls.push_back("delete " + std::to_string(int(c))); }
  void LineCommand(TateCommand c) override { calls.push_back("line " + std::to_string(int(c))); }
  void EditCommand(TateCommand c) override { calls.push_back("edit " + std::to_string(int(c))); }
  void InsertModeCommand(TateCommand c) override { calls.push_back("insert-mode " + std::to_string(int(c))); }

  // Empty when nothing has been logged, which is what the table test expects for keys without a
  // handler.
  std::string Last() const { return calls.empty() ? "" : calls.back(); }
  std::vector<std::string> calls;
};

// A control that is not a key-command target.
class NotCommands : public TcvEditorIntf {
 public:
  void ExecuteMoveCommand(TateCommand) override {}
  void SetRange(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void GetCaretPos(TPoint& pos) const override { pos = {}; }
  void SetCaretPos(const TPoint&) override {}
  TPoint GetStoredPoint() const override { return {}; }
  void SetStoredPoint(const TPoint&) override {}
  TateHighLighter* GetCurrentHighlighter() const override { return nullptr; }
  std::int32_t GetStoredValue() const override { return 0; }
  void SetStoredValue(std::int32_t) override {}
  std::int32_t QueryLine(std::int32_t, std::int32_t) const override { return 0; }
};

TEST(KeyMapTest, BindingCountsAndUnboundProcessor) {
  RecordingEditor editor;
  TateKeysCustomProcessor custom;
  // Without a control there are no bindings, and the key is reported as not handled.
  EXPECT_FALSE(custom.ProcessKey(vk::Left, 0));  // unbound
  custom.SetEditor(&editor);
  EXPECT_EQ(custom.Keys().Count(), 51);
  TateKeysDefaultProcessor defaults;
  defaults.SetEditor(&editor);
  EXPECT_EQ(defaults.Keys().Count(), 67);
  // Unbinding empties the list, so no binding is left pointing at a control that may be destroyed.
  defaults.SetEditor(nullptr);
  EXPECT_EQ(defaults.Keys().Count(), 0);
  EXPECT_FALSE(defaults.ProcessKey(vk::Left, 0));
  EXPECT_TRUE(editor.calls.empty());

  NotCommands other;
  // The control has to implement TateKeyCommands as well. This one does not, and the failed cast
  // must come before the old binding is touched, as the next two checks show.
  EXPECT_THROW(custom.SetEditor(&other), EInvalidCast);
  EXPECT_EQ(custom.Editor(), &editor);  // the old binding stays
  EXPECT_EQ(custom.Keys().Count(), 51);
}

TEST(KeyMapTest, ListOrderFindAndReplace) {
  TateKeyList keys;
  // The third argument is the chord the binding belongs to, with -1 for any; the fourth is the
  // chord the key leads to.
  keys.AddKey('A', kCtrl, 1, 0, {}, 1);
  keys.AddKey('A', kCtrl, -1, 0, {}, 2);
  keys.AddKey('A', kShift, 0, 0, {}, 3);
  keys.AddKey(vk::Left, 0, 0, 0, {}, 4);
  // Key, shift state and chord all equal those of the first entry, so it takes that entry's place
  // and the count stays at 4, not 5.
  keys.AddKey('A', kCtrl, 1, 2, {}, 5);  // replaces the first
  ASSERT_EQ(keys.Count(), 4);
  // Key, then shift weight, then chord as a signed byte.
  EXPECT_EQ(keys.Item(0)->Command, 4);
  // Shift sorts before Ctrl. Within Ctrl, -1 comes before 1 because the chord is compared as
  // signed; as an unsigned byte it would be 255 and come last.
  EXPECT_EQ(keys.Item(1)->Command, 3);
  EXPECT_EQ(keys.Item(2)->Command, 2);
  EXPECT_EQ(keys.Item(3)->Command, 5);
  EXPECT_EQ(keys.Item(3)->NextChord, 2);

  // A binding for the exact chord wins over the any-state one, although that one sorts first:
  // Ctrl+A gives 5 in chord 1 and 2 in the other states. The Shift+A binding belongs to chord 0,
  // so in chord 1 it is not found.
  struct {
    std::uint16_t key;
    std::uint8_t shift;
    std::int32_t state;
    int command;  // -1: none
  } cases[] = {
      {'A', kCtrl, 1, 5},  {'A', kCtrl, 0, 2},
      {'A', kCtrl, 2, 2},  {'A', kCtrl, -1, 2},
      {'A', kShift, 0, 3}, {'A', kShift, 1, -1},
      {'A', 0, 0, -1},     {'B', kCtrl, 0, -1},
      {vk::Left, 0, 0, 4}, {vk::Left, kCtrl | kAlt, 0, -1},
  };
  for (const auto& c : cases) {
    const TateKeyData* d = keys.FindKey(c.key, c.shift, c.state);
    // A missing entry is turned into -1, so found and not found go through one comparison.
    EXPECT_EQ(d ? d->Command : -1, c.command) << c.key << " " << int(c.shift) << " " << c.state;
  }
}

TEST(KeyMapTest, ChordsAndDispatch) {
  RecordingEditor editor;
  TateKeysDefaultProcessor p;
  p.SetEditor(&editor);

  // I alone finds nothing and is typed.
  EXPECT_FALSE(p.ProcessKey('I', 0));
  EXPECT_TRUE(editor.calls.empty());
  // Ctrl+K opens chord 1 without a handler; I in it indents and closes it.
  EXPECT_FALSE(p.ProcessKey('K', kCtrl));
  EXPECT_TRUE(p.IsInChord());
  EXPECT_EQ(p.ChordState, 1);
  EXPECT_TRUE(p.ProcessKey('I', 0));
  // 33 is the number of TateCommand::Indent.
  EXPECT_EQ(editor.Last(), "edit 33");
  EXPECT_FALSE(p.IsInChord());
  // A key without a binding for the chord leaves it open.
  p.ProcessKey('K', kCtrl);
  EXPECT_FALSE(p.ProcessKey('W', 0));
  EXPECT_EQ(p.ChordState, 1);
  // Any-state bindings apply in a chord and close it.
  EXPECT_TRUE(p.ProcessKey(vk::Left, 0));
  EXPECT_EQ(editor.Last(), "move 2");
  EXPECT_EQ(p.ChordState, 0);
  // Chord 2 has only the any-state bindings.
  p.ProcessKey('Q', kCtrl);
  EXPECT_EQ(p.ChordState, 2);
  // Plain Home is bound for chord 0, so it is not found here, and the chord stays open for the
  // next key.
  EXPECT_FALSE(p.ProcessKey(vk::Home, 0));
  EXPECT_TRUE(p.ProcessKey(vk::Down, kShift));
  EXPECT_EQ(editor.Last(), "select 1");
  // Shift states match exactly.
  EXPECT_FALSE(p.ProcessKey(vk::Left, kCtrl | kAlt));

  // A key bound for any state and for chord 1 runs the chord's binding only in the chord.
  p.Keys().AddKey(vk::Left, 0, 1, 0, {&editor, &TateKeyCommands::EditCommand}, 99);
  EXPECT_TRUE(p.ProcessKey(vk::Left, 0));
  EXPECT_EQ(editor.Last(), "move 2");
  p.ProcessKey('K', kCtrl);
  EXPECT_TRUE(p.ProcessKey(vk::Left, 0));
  EXPECT_EQ(editor.Last(), "edit 99");
}

TEST(KeyMapTest, DefaultTables) {
  struct {
    std::uint16_t key;
    std::uint8_t shift;
    const char* custom;  // nullptr: no handler runs
    const char* defaults;
  } cases[] = {
      {vk::Home, 0, "move 10", "move 10"},
      {vk::Home, kCtrl, nullptr, "move 12"},
      {vk::Left, kCtrl, nullptr, "move 8"},
      {vk::Up, kCtrl, nullptr, "move 49"},
      {vk::Back, kShift, "delete 2", "delete 2"},
      {vk::Back, kCtrl, nullptr, "delete 8"},
      {vk::Delete, kShift, "edit 23", "edit 23"},
      {vk::Return, kShift, "line 16", "line 16"},
      {vk::Tab, 0, "line 18", "edit 33"},
      {vk::Tab, kShift, "line 19", "edit 37"},
      {'U', kCtrl | kShift, nullptr, "edit 37"},
      {'I', kCtrl | kShift, nullptr, "edit 33"},
      {vk::Home, kCtrl | kShift, "select 12", "select 12"},
      {vk::Right, kCtrl | kAlt | kShift, "block 9", "block 9"},
      {vk::Next, kAlt | kShift, "block 5", "block 5"},
      {'V', kCtrl, nullptr, "edit 24"},
      {'Y', kCtrl, nullptr, "delete 48"},
      {'T', kCtrl, nullptr, "delete 9"},
      {'Z', kCtrl | kShift, "edit 21", "edit 21"},
      {vk::Back, kAlt, "edit 20", "edit 20"},
      {vk::Insert, kCtrl, "edit 22", "edit 22"},
      {vk::Insert, 0, "insert-mode 53", "insert-mode 53"},
  };
  for (const auto& c : cases) {
    for (bool useDefault : {false, true}) {
      // New objects for each case, so no logged call or open chord carries over from the case
      // before.
      RecordingEditor editor;
      TateKeysCustomProcessor custom;
      TateKeysDefaultProcessor def;
      // The default processor derives from the custom one, so both go through the same reference
      // and the same checks.
      TateKeysCustomProcessor& p = useDefault ? def : custom;
      p.SetEditor(&editor);
      const char* expected = useDefault ? c.defaults : c.custom;
      // ProcessKey must return true exactly when a handler is expected.
      EXPECT_EQ(p.ProcessKey(c.key, c.shift), expected != nullptr) << c.key << " " << int(c.shift);
      EXPECT_EQ(editor.Last(), expected ? expected : "") << c.key << " " << int(c.shift) << " " << useDefault;
    }
  }
  // U after Ctrl+K unindents with the default processor.
  RecordingEditor editor;
  TateKeysDefaultProcessor p;
  p.SetEditor(&editor);
  p.ProcessKey('K', kCtrl);
  EXPECT_TRUE(p.ProcessKey('U', 0));
  // 37 is TateCommand::Unindent, the same command Shift+Tab gives in the whole map.
  EXPECT_EQ(editor.Last(), "edit 37");
}

// The factory makes the common bindings alone, the processor a control is made with; the whole
// map is the default processor's.
TEST(KeyMapTest, TheFactorysProcessorIsTheCommonBindings) {
  std::unique_ptr<TateKeysProcessor> made(CreateDefaultKeysProcessor());
  // This cast would succeed for the default processor too, as it is a derived class; the next
  // check is what rules it out.
  EXPECT_NE(dynamic_cast<TateKeysCustomProcessor*>(made.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TateKeysDefaultProcessor*>(made.get()), nullptr);
}

TEST(EditorIntfTest, ClampRangeLines) {
  // The columns are the line count, the range given and the range expected. An end before its
  // start is raised to the start, so 4..2 becomes 4..4. A range past the end collapses onto the
  // last line, so 12..20 of 10 lines becomes 9..9, and with no lines at all both ends are 0.
  struct {
    std::int32_t count, y1, y2, e1, e2;
  } cases[] = {
      {10, 2, 5, 2, 5}, {10, -3, 5, 0, 5}, {10, 4, 2, 4, 4}, {10, 12, 20, 9, 9}, {10, 3, 99, 3, 9}, {0, 5, 7, 0, 0},
  };
  for (const auto& c : cases) {
    // Copies, because the call changes both ends in place.
    std::int32_t y1 = c.y1, y2 = c.y2;
    TcvEditorIntf::ClampRangeLines(c.count, y1, y2);
    EXPECT_EQ(y1, c.e1);
    EXPECT_EQ(y2, c.e2);
  }
}

// Key maps store a command as its number and replay scripts write it ("run edit 20"): every named
// command keeps the number it has always had.
TEST(KeyMapTest, CommandsKeepTheirStoredNumbers) {
  // The numbers have gaps, such as 6, 7 and 17. A command added to the enumeration must not shift
  // the ones after it, or stored key maps and scripts would run something else.
  const std::pair<TateCommand, int> cases[] = {
      {TateCommand::LineUp, 0},
      {TateCommand::LineDown, 1},
      {TateCommand::CharLeft, 2},
      {TateCommand::CharRight, 3},
      {TateCommand::PageUp, 4},
      {TateCommand::PageDown, 5},
      {TateCommand::WordLeft, 8},
      {TateCommand::WordRight, 9},
      {TateCommand::LineStart, 10},
      {TateCommand::LineEnd, 11},
      {TateCommand::TextStart, 12},
      {TateCommand::TextEnd, 13},
      {TateCommand::FirstVisibleRow, 14},
      {TateCommand::LastVisibleRow, 15},
      {TateCommand::NewLine, 16},
      {TateCommand::Tab, 18},
      {TateCommand::BackTab, 19},
      {TateCommand::Undo, 20},
      {TateCommand::Redo, 21},
      {TateCommand::Copy, 22},
      {TateCommand::Cut, 23},
      {TateCommand::Paste, 24},
      {TateCommand::DeleteSelection, 25},
      {TateCommand::BlockBegin, 29},
      {TateCommand::CopyBlock, 30},
      {TateCommand::WordLowerCase, 31},
      {TateCommand::WordUpperCase, 32},
      {TateCommand::Indent, 33},
      {TateCommand::SelectLine, 34},
      {TateCommand::UpperCase, 35},
      {TateCommand::LowerCase, 36},
      {TateCommand::Unindent, 37},
      {TateCommand::BlockEnd, 38},
      {TateCommand::SelectWord, 39},
      {TateCommand::MoveSelectionToCaret, 40},
      {TateCommand::ClearSelection, 41},
      {TateCommand::SelectionStart, 42},
      {TateCommand::SelectionEnd, 43},
      {TateCommand::SelectAll, 44},
      {TateCommand::ToggleCase, 46},
      {TateCommand::DeleteLine, 48},
      {TateCommand::ScrollLineUp, 49},
      {TateCommand::ScrollLineDown, 50},
      {TateCommand::ToggleOverwrite, 53},
      {TateCommand::HideSelection, 58},
      {TateCommand::Capitalise, 59},
      {TateCommand::DeleteAll, 60},
  };
  for (const auto& [command, number] : cases) EXPECT_EQ(static_cast<int>(command), number);
  // A binding hands its family the command it stores.
  RecordingEditor editor;
  TateKeysDefaultProcessor p;
  p.SetEditor(&editor);
  // The handler pairs the control with a member function, which picks the family, while the number
  // is stored apart in one byte. The call therefore has to arrive as "delete" with 60, the number
  // of DeleteAll.
  p.Keys().AddKey('W', kCtrl, 0, 0, {&editor, &TateKeyCommands::DeleteCommand},
                  static_cast<std::uint8_t>(TateCommand::DeleteAll));
  EXPECT_TRUE(p.ProcessKey('W', kCtrl));
  EXPECT_EQ(editor.Last(), "delete 60");
}

}  // namespace
}  // namespace pw::editor
