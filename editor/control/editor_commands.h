// TateCommandExecutors: the editor control's command executors, which run the commands of the key
// map and of the control's callers (TateCommand, editor/intf/ate_commands.h) through what the
// units declare: the moves of the caret, the selection's changes, the edits, the clipboard and the
// block anchor.
//
// Every executor runs its command as one undo group of the current source, tagged by the family
// (the line family by the command); groups that commands run inside one another end up in the
// outer one. An exception inside a command still closes the source's update bracket and the
// group. Each executor does nothing for a command it does not take.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_clipboard.h"
#include "editor/control/editor_marks.h"
#include "editor/control/selection_lines.h"
#include "editor/control/text_edits.h"
#include "editor/intf/ate_commands.h"
#include "editor/properties/properties.h"

namespace pw::editor {

class TateCommandExecutors {
 public:
  TateCommandExecutors(TateControlSite& site, TateEditorProperties& properties, TateVisualProperties& visual,
                       TateCaretSelection& selection, TateSelStrings& lines, TateTextEdits& edits,
                       TateEditorClipboard& clipboard, TateEditorMarks& marks)
      : site_(site), properties_(properties), visual_(visual), selection_(selection), lines_(lines), edits_(edits),
        clipboard_(clipboard), marks_(marks) {}
  TateCommandExecutors(const TateCommandExecutors&) = delete;
  TateCommandExecutors& operator=(const TateCommandExecutors&) = delete;

  // The moves of TateCaretSelection::Move.
  void ExecuteMoveCommand(TateCommand command);
  // True while a page up or down (PageUp and PageDown, moving or selecting) runs, its change
  // notification included.
  bool Paging() const { return paging_; }
  // A move that extends the selection from the caret before it: in stream mode, or in column
  // mode (stream mode while word wrap is on). An existing selection with the caret at one of its
  // ends keeps its other end.
  void ExecuteSelectCommand(TateCommand command) { ExtendSelection(command, 1); }
  void ExecuteBlockSelectCommand(TateCommand command) { ExtendSelection(command, 2); }
  // CharLeft backspace, CharRight delete, WordLeft, WordRight, LineStart, LineEnd to the word
  // start, word end, line start, line end, DeleteLine the caret's line, DeleteAll everything. A
  // selection (unless PersistentBlock) is what all but DeleteLine delete. Nothing on a read-only
  // source.
  void ExecuteDeleteCommand(TateCommand command);
  // NewLine (auto-indented), Tab (indents the selected lines with Options bit 6 and a selection
  // of more than one line or one whole line), BackTab. Nothing on a read-only source.
  void ExecuteLineCommand(TateCommand command);
  // Undo, Redo, Copy, Cut, Paste, DeleteSelection and ClearSelection, BlockBegin, CopyBlock,
  // WordLowerCase and WordUpperCase of the word at the caret, Indent, SelectLine, UpperCase,
  // LowerCase, Unindent, BlockEnd, SelectWord, MoveSelectionToCaret, SelectAll, ToggleCase,
  // HideSelection, Capitalise. Indent and Unindent without a selection are the tab and back tab
  // at the caret. Undo and redo open no group (an empty group would be the step they replay); the
  // other commands that do nothing open and close an empty one.
  void ExecuteCommand(TateCommand command);
  // Edit command `before`, then (with a `move`) the move, the text between the caret before and
  // after it selected, edit command `after` and the selection hidden; without a move only
  // `after`. The caret goes back with `restoreCaret`.
  void RunCommandSequence(std::optional<TateCommand> before, std::optional<TateCommand> move, bool restoreCaret,
                          std::optional<TateCommand> after);

 private:
  struct PagingScope;
  void ExtendSelection(TateCommand command, std::uint8_t mode);
  // BlockBegin and BlockEnd: the selection's start or end at the caret; without a selection the
  // block anchor is set first, and the second mark selects from it.
  void BlockMark(bool begin);
  void NewLineCommand();
  void TabCommand(bool back);
  bool BlockTabCondition() const;

  TateControlSite& site_;
  TateEditorProperties& properties_;
  TateVisualProperties& visual_;
  TateCaretSelection& selection_;
  TateSelStrings& lines_;
  TateTextEdits& edits_;
  TateEditorClipboard& clipboard_;
  TateEditorMarks& marks_;
  bool paging_ = false;
};

}  // namespace pw::editor
