/*
 * Runs the editor's commands by wrapping each change in scopes on the current source and handing
 * the work to the selection, edit, clipboard and marks objects. Apart from undo and redo, an
 * executor opens an undo group first, and the update bracket, where it opens one, sits inside that
 * group. Word and line deletions and word case changes go through RunCommandSequence, which calls
 * back into ExecuteCommand, so groups and brackets nest. The delete and line executors let their
 * scopes close before they call DoAfterChange. The source is fetched from the site on entry to
 * each executor rather than kept.
 */
#include "editor/control/editor_commands.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/strings.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace command_steps {

constexpr const char16_t* kMoveGroup = u"{BA80EA4B-832D-41AC-9288-71C1C203D748}";
constexpr const char16_t* kSelectGroup = u"{2974D0CC-C829-4746-BEAB-EC93D821C1D5}";
constexpr const char16_t* kDeleteGroup = u"{BA564F29-0595-440B-9EE4-59BBFD9283EC}";
constexpr const char16_t* kNewLineGroup = u"{300D9419-16B0-4AF8-A99D-28A4BCE2F09E}";
constexpr const char16_t* kTabGroup = u"{BDD59C48-886A-423F-8C5B-8BFD6731E413}";
constexpr const char16_t* kBackTabGroup = u"{5731B911-8B6D-459F-BE47-C4A06984027F}";
constexpr const char16_t* kEditGroup = u"{41FABD18-7E37-4DD2-926E-C28376547902}";

}  // namespace command_steps

using namespace command_steps;

// Page up and down (PageUp and PageDown) run with Paging set, around their update bracket, so the
// source's change notification at its end sees it.
struct TateCommandExecutors::PagingScope {
  TateCommandExecutors& executors;
  const bool was;
  // The old value is kept and put back instead of false, so a scope nested in a paging command
  // does not end the outer one's paging. Other commands leave the flag as they find it.
  PagingScope(TateCommandExecutors& e, TateCommand command) : executors(e), was(e.paging_) {
    if (command == TateCommand::PageUp || command == TateCommand::PageDown) executors.paging_ = true;
  }
  ~PagingScope() { executors.paging_ = was; }
};

// ---- Moves and selections -----------------------------------------------------------------------

void TateCommandExecutors::ExecuteMoveCommand(TateCommand command) {
  auto& source = site_.GetSource();
  // Must be declared before the other two scopes: locals are destroyed in reverse order, so the
  // bracket closes first, then the group, and only then does Paging() fall back.
  PagingScope paging(*this, command);
  TateUndoGroupScope group(source, kMoveGroup);
  TateChangeScope update(source);
  selection_.Move(command);
}

void TateCommandExecutors::ExtendSelection(TateCommand command, std::uint8_t mode) {
  auto& source = site_.GetSource();
  if (mode == 2 && visual_.RightMargin().WordWrap()) mode = 1;
  PagingScope paging(*this, command);
  TateUndoGroupScope group(source, kSelectGroup);
  TateChangeScope update(source);
  const TPoint anchor = selection_.Caret();
  // The end that stays put. It is the caret before the move unless that caret sits on an end of
  // the existing selection. A caret elsewhere in the selection starts a new one from where it
  // stands.
  TPoint fixed = anchor;
  if (selection_.SelAvail()) {
    const TRect r = selection_.GetSelectionRect();
    if (selection_.SelectionMode() == 2) {
      // In column mode all four corners count as ends, and the fixed one is diagonally opposite.
      // With Left 2, Top 1, Right 6, Bottom 3 and the caret at (6, 1), the fixed corner is (2, 3).
      if ((anchor.X == r.Left || anchor.X == r.Right) && (anchor.Y == r.Top || anchor.Y == r.Bottom))
        fixed = {anchor.X == r.Left ? r.Right : r.Left, anchor.Y == r.Top ? r.Bottom : r.Top};
    } else if (anchor == TPoint{r.Left, r.Top}) {
      fixed = {r.Right, r.Bottom};
    } else if (anchor == TPoint{r.Right, r.Bottom}) {
      fixed = {r.Left, r.Top};
    }
  }
  selection_.Move(command);
  const TPoint c = selection_.Caret();
  // Stream mode needs the two points in text order. Column mode gets the corners as they are, so
  // moving from (6, 1) to (2, 3) passes {6, 1, 2, 3}.
  selection_.ChangeSelection(mode, mode == 1 ? OrderedRange(fixed, c) : TRect{fixed.X, fixed.Y, c.X, c.Y});
}

void TateCommandExecutors::RunCommandSequence(std::optional<TateCommand> before, std::optional<TateCommand> move,
                                              bool restoreCaret, std::optional<TateCommand> after) {
  auto& source = site_.GetSource();
  // Taken before any step runs, because it serves both as the start of the range that a move
  // selects and as the caret to restore, even if the first command moves the caret.
  const TPoint saved = selection_.Caret();
  // Only an update bracket is opened here. The undo group comes from the executors that call this;
  // without one, each nested ExecuteCommand would form a group of its own.
  TateChangeScope update(source);
  if (before) ExecuteCommand(*before);
  if (move) {
    selection_.Move(*move);
    selection_.ChangeSelection(1, OrderedRange(saved, selection_.Caret()));
    if (after) ExecuteCommand(*after);
    // Hidden only after a move, where the selection was made as a tool for the last command.
    // Without a move, whatever selection the commands leave stays.
    selection_.HideSelectionMark();
  } else if (after) {
    ExecuteCommand(*after);
  }
  if (restoreCaret) source.SetCaretXY(saved.X, saved.Y);
}

void TateCommandExecutors::BlockMark(bool begin) {
  const TPoint p = selection_.Caret();
  const TPoint anchor = marks_.BlockAnchor();
  // A negative anchor row means that no mark has been set. BlockBegin at (2, 1) then only stores
  // the anchor, and BlockEnd at (5, 4) selects {2, 1, 5, 4}.
  if (!selection_.SelAvail() && anchor.Y < 0) {
    marks_.SetBlockAnchor(p);
    return;
  }
  TRect range;
  std::uint8_t mode = 1;
  if (selection_.SelAvail()) {
    range = selection_.GetSelectionRect();
    mode = selection_.SelectionMode();
    // With a selection, only the marked end moves to the caret; the other end and the selection
    // mode are kept.
    if (begin) range.Left = p.X, range.Top = p.Y;
    else range.Right = p.X, range.Bottom = p.Y;
  } else {
    range = begin ? TRect{p.X, p.Y, anchor.X, anchor.Y} : TRect{anchor.X, anchor.Y, p.X, p.Y};
    marks_.SetBlockAnchor(p);
  }
  selection_.ChangeSelection(mode, range);
}

// ---- Line commands ------------------------------------------------------------------------------

bool TateCommandExecutors::BlockTabCondition() const {
  if (!(site_.Options() & 64) || !selection_.SelAvail()) return false;
  const TRect r = selection_.GetSelectionRect();
  if (r.Top != r.Bottom) return true;
  // On a single line the selection must start at column 0 and may fall one column short of the
  // end: for a width of 10, a Right of 9 is enough.
  return r.Left == 0 && r.Right >= site_.GetSource().LineWidth(r.Top) - 1;
}

void TateCommandExecutors::TabCommand(bool back) {
  auto& source = site_.GetSource();
  if (BlockTabCondition()) {
    edits_.IndentBlock(!back);
    return;
  }
  const TPoint caret = selection_.Caret();
  if (back) {
    // Without a block, back tab only moves the caret to the previous stop and leaves the text
    // alone.
    source.SetCaretXY(source.TabStops().PrevTabStop(caret.X), caret.Y);
    return;
  }
  if (properties_.OverwiteBlock() && !properties_.PersistentBlock() && selection_.SelAvail()) lines_.DeleteSelected();
  // The caret is read again because deleting the selection may have moved it. From column 5 with a
  // target of 8, three blanks are prepared, and OptimalFill gets the starting column along with
  // them.
  const std::int32_t column = selection_.Caret().X;
  const std::int32_t target = source.TabTarget(false);
  if (target <= column) return;
  WideString blanks(static_cast<std::size_t>(target - column), u' ');
  source.OptimalFill(blanks, column);
  edits_.InsertAtCaret(blanks);
}

void TateCommandExecutors::NewLineCommand() {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  if (properties_.OverwiteBlock() && !properties_.PersistentBlock() && selection_.SelAvail()) lines_.DeleteSelected();
  const TPoint c = selection_.Caret();
  // The caret can stand below the last line. There is no text to break there, so a line is added
  // and the caret goes one row down in the same column, without auto-indent.
  if (!strings.IsValidLine(c.Y)) {
    source.NewLine();
    source.SetCaretXY(c.X, c.Y + 1);
    return;
  }
  // The caret's X is a column, so the tabs are expanded before it can index the text; it is then
  // clamped, since the caret may also stand beyond the line's end.
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  const std::size_t x = std::min(static_cast<std::size_t>(std::max(c.X, 0)), line.size());
  // True with only blanks before the caret and some text after it. For four blanks and "foo" with
  // the caret at 2, the new line is filled to column 2, not to the line's indent column.
  const bool inLeading = !IsBlankText(WideStringView(line).substr(x)) && IsBlankText(WideStringView(line).substr(0, x));
  // Read before the break, while the line still holds its whole text.
  const std::int32_t indent = edits_.IndentColumn(c.Y);
  TPoint at = c;
  TateCollapseBlock* block = strings.LineBlock(c.Y);
  if (c.X >= source.LineWidth(c.Y) && block && block->IsBlock()) {
    if (TateCollapseBlock* outer = block->CollapsedOuterBlock(); outer && outer->StartLine() == c.Y)
      at = {source.LineWidth(outer->EndLine()), outer->EndLine()};
  }
  source.BreakLine(at);
  source.SetCaretXY(0, at.Y + 1);
  if (!source.SourceProperties().AutoIndentMode()) return;
  const std::int32_t width = inLeading ? c.X : indent;
  if (width <= 0) return;
  WideString blanks(static_cast<std::size_t>(width), u' ');
  source.OptimalFill(blanks, 0);
  edits_.InsertAtCaret(blanks);
}

// ---- Executors ----------------------------------------------------------------------------------

void TateCommandExecutors::ExecuteDeleteCommand(TateCommand command) {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  if (source.GetReadOnly()) return;
  // DeleteLine is left out because it selects the caret's line itself further down, whatever is
  // selected now.
  if (selection_.SelAvail() && !properties_.PersistentBlock() && command != TateCommand::DeleteLine) {
    lines_.DeleteSelected();
    return;
  }
  {
    TateUndoGroupScope group(source, kDeleteGroup);
    TateChangeScope update(source);
    const TPoint c = selection_.Caret();
    switch (command) {
      case TateCommand::CharLeft:  // backspace
        if (c.X == 0) {
          if (c.Y == 0) break;
          const std::int32_t previous = c.Y - 1;
          // Below the last line there is nothing to join, so backspace only takes the caret to the
          // end of the line above.
          if (!strings.IsValidLine(c.Y)) {
            source.SetCaretXY(source.LineWidth(previous), previous);
            break;
          }
          // The line above may be part of a collapsed block; it is expanded first, so that the
          // join does not work on hidden lines.
          if (TateCollapseBlock* block = strings.LineBlock(previous); block && block->IsBlock())
            if (TateCollapseBlock* outer = block->CollapsedOuterBlock()) outer->Expand(false);
          std::int32_t x = source.LineWidth(previous);
          // Unless trailing spaces are to be left, the deletion starts behind the last non-blank
          // column: for "ab" and three blanks x is 2, not 5. Tabs are expanded to make x a column.
          if (!source.HasOption(srLeaveTrailSpaces)) {
            const WideString text = source.TabStops().ExpandTabs(strings.Get(previous));
            std::int32_t end = static_cast<std::int32_t>(text.size());
            while (end > 0 && IsBlankUnit(text[static_cast<std::size_t>(end - 1)])) --end;
            x = end;
          }
          source.SetCaretXY(x, previous);
          source.DeleteText(MaxInt);
        } else if (strings.IsValidLine(c.Y)) {
          source.BackSpace();
        } else {
          selection_.Move(TateCommand::CharLeft);
        }
        break;
      case TateCommand::CharRight:  // delete
        // At or past the end of a line, delete pulls up the next line if there is one; in other
        // cases it is an ordinary one-character deletion.
        if (c.X >= source.LineWidth(c.Y) && strings.IsValidLine(c.Y) && strings.IsValidLine(c.Y + 1))
          source.JoinLines(0);
        else source.DeleteText(1);
        break;
      case TateCommand::WordLeft:
      case TateCommand::WordRight:
      case TateCommand::LineStart:
      // With PersistentBlock a selection can still exist here. The sequence replaces it with the
      // range the move covers, so only that range is deleted.
      case TateCommand::LineEnd: RunCommandSequence({}, command, false, TateCommand::DeleteSelection); break;
      case TateCommand::DeleteLine:
        RunCommandSequence(TateCommand::SelectLine, {}, false, TateCommand::DeleteSelection);
        break;
      case TateCommand::DeleteAll:
        RunCommandSequence(TateCommand::SelectAll, {}, false, TateCommand::DeleteSelection);
        break;
      default: break;
    }
  }
  source.DoAfterChange();
}

void TateCommandExecutors::ExecuteLineCommand(TateCommand command) {
  auto& source = site_.GetSource();
  if (source.GetReadOnly()) return;
  // The tag also decides what is accepted: a command without one returns before a group is opened.
  const char16_t* tag = command == TateCommand::NewLine   ? kNewLineGroup
                        : command == TateCommand::Tab     ? kTabGroup
                        : command == TateCommand::BackTab ? kBackTabGroup
                                                          : nullptr;
  if (!tag) return;
  {
    TateUndoGroupScope group(source, tag);
    TateChangeScope update(source);
    if (command == TateCommand::NewLine) NewLineCommand();
    else TabCommand(command == TateCommand::BackTab);
  }
  source.DoAfterChange();
}

void TateCommandExecutors::ExecuteCommand(TateCommand command) {
  auto& source = site_.GetSource();
  // Undo and redo replay the history: a group opened for them would be the step they replay.
  if (command == TateCommand::Undo) {
    source.Undo();
    return;
  }
  if (command == TateCommand::Redo) {
    source.Redo();
    return;
  }
  // Without a selection, indent and unindent are the tab and back tab at the caret.
  if ((command == TateCommand::Indent || command == TateCommand::Unindent) && !selection_.SelAvail()) {
    // Done before the edit group below is opened, so that the step gets the tab's own tag and the
    // read-only check of the line executor.
    ExecuteLineCommand(command == TateCommand::Indent ? TateCommand::Tab : TateCommand::BackTab);
    return;
  }
  TateUndoGroupScope group(source, kEditGroup);
  // Maps a line unit by unit in place, so its length does not change.
  auto perLine = [this](char16_t (*map)(char16_t)) {
    edits_.ApplyToSelectedLines(true, [map](WideString& line) {
      for (char16_t& c : line) c = map(c);
    });
  };
  switch (command) {
    case TateCommand::Copy: clipboard_.CopyToClipboard(); break;
    case TateCommand::Cut: clipboard_.CutToClipboard(); break;
    case TateCommand::Paste: clipboard_.PasteFromClipboard(); break;
    case TateCommand::DeleteSelection:
    case TateCommand::ClearSelection: lines_.DeleteSelected(); break;
    case TateCommand::BlockBegin: BlockMark(true); break;
    case TateCommand::BlockEnd: BlockMark(false); break;
    case TateCommand::CopyBlock:
      if (selection_.SelAvail() && !source.GetReadOnly()) {
        // The lines and the mode are copied out first, because hiding the selection takes away
        // what lines_ reads from.
        std::vector<WideString> lines;
        for (std::int32_t i = 0; i < lines_.GetCount(); ++i) lines.push_back(lines_.Get(i));
        const std::uint8_t mode = selection_.SelectionMode();
        selection_.HideSelectionMark();
        edits_.InsertBlock(lines, mode, 0);
      }
      break;
    case TateCommand::WordLowerCase:
      RunCommandSequence(TateCommand::SelectWord, {}, true, TateCommand::LowerCase);
      break;
    case TateCommand::WordUpperCase:
      RunCommandSequence(TateCommand::SelectWord, {}, true, TateCommand::UpperCase);
      break;
    case TateCommand::Indent: edits_.IndentBlock(true); break;
    case TateCommand::Unindent: edits_.IndentBlock(false); break;
    case TateCommand::SelectLine: selection_.SelectLine(); break;
    case TateCommand::UpperCase: perLine(&WideUpperChar); break;
    case TateCommand::LowerCase: perLine(&WideLowerChar); break;
    case TateCommand::SelectWord: selection_.SelectWord(); break;
    case TateCommand::MoveSelectionToCaret: edits_.MoveSelectionToCaret(true); break;
    case TateCommand::SelectAll:
      // An empty source has no last line to end the range at. With three lines, the last 5 wide,
      // the range is {0, 0, 5, 2}.
      if (source.Strings().GetCount() > 0) {
        const std::int32_t last = source.Strings().GetCount() - 1;
        selection_.ChangeSelection(1, {0, 0, source.LineWidth(last), last});
      }
      break;
    case TateCommand::ToggleCase:
      perLine([](char16_t c) {
        const char16_t upper = WideUpperChar(c);
        // A character that its upper case changes was lower case; the rest are lowered, which
        // leaves digits as they are.
        return upper != c ? upper : WideLowerChar(c);
      });
      break;
    case TateCommand::HideSelection: selection_.HideSelectionMark(); break;
    case TateCommand::Capitalise:
      edits_.ApplyToSelectedLines(true, [this](WideString& line) {
        // Set anew for each line, so its first character is raised even when the selection starts
        // inside a word.
        bool start = true;
        for (char16_t& c : line) {
          c = start ? WideUpperChar(c) : WideLowerChar(c);
          start = site_.GetSource().IsBreakChar(c);
        }
      });
      break;
    default: break;
  }
}

}  // namespace pw::editor
