// The editor control's commands. A key binding names a handler family (move, select, block
// select, delete, line, edit, insert mode: TateKeyCommands in editor/control/key_map.h) and one
// of these commands, which that family's executor runs (TcvEditor, editor/control/editor.h).
// The numbers are what key maps store and what replay scripts write ("run FAMILY NUMBER"),
// so they never change; a number no enumerator names does nothing. Adding a command is adding an
// enumerator here and its case to the executors that take it.
#pragma once

#include <cstdint>

namespace pw::editor {

enum class TateCommand : std::uint8_t {
  // Movements (the move, select and block-select families). Up, down, left and right scroll the
  // view instead while ScrollLockMode is on.
  LineUp = 0,
  LineDown = 1,
  CharLeft = 2,   // the delete family: backspace
  CharRight = 3,  // the delete family: delete
  PageUp = 4,
  PageDown = 5,
  WordLeft = 8,    // the delete family: to the word start
  WordRight = 9,   // the delete family: to the word end
  LineStart = 10,  // alternating between the first non-blank column and column 0
  LineEnd = 11,    // alternating between the end without trailing blanks and the full end
  TextStart = 12,
  TextEnd = 13,
  FirstVisibleRow = 14,
  LastVisibleRow = 15,
  // The line family.
  NewLine = 16,  // auto-indented
  Tab = 18,      // indents the selected lines with Options bit 6 and a selection of lines
  BackTab = 19,
  // The edit family.
  Undo = 20,
  Redo = 21,
  Copy = 22,
  Cut = 23,
  Paste = 24,
  DeleteSelection = 25,
  BlockBegin = 29,
  CopyBlock = 30,
  WordLowerCase = 31,  // the word at the caret
  WordUpperCase = 32,
  Indent = 33,  // without a selection: the tab at the caret
  SelectLine = 34,
  UpperCase = 35,
  LowerCase = 36,
  Unindent = 37,  // without a selection: the back tab at the caret
  BlockEnd = 38,
  SelectWord = 39,
  MoveSelectionToCaret = 40,
  ClearSelection = 41,  // the same as DeleteSelection
  SelectionStart = 42,  // a movement
  SelectionEnd = 43,    // a movement
  SelectAll = 44,
  ToggleCase = 46,
  DeleteLine = 48,    // the delete family: the caret's line
  ScrollLineUp = 49,  // a movement: scrolls one line, the caret brought back into the view
  ScrollLineDown = 50,
  ToggleOverwrite = 53,  // the insert-mode family
  HideSelection = 58,
  Capitalise = 59,
  DeleteAll = 60,  // the delete family: everything
};

}  // namespace pw::editor
