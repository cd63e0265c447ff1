// TateCaretSelection: the editor control's caret and selection, one unit that alone changes
// them: the caret, the caret the source remembers, the goal column of a run of vertical moves,
// the selection's mode and ends, the moves of the caret, and the geometry of a selection (its
// ends in order, a point inside it, a column selection's rectangles).
//
// Positions are (column, line) of the text: columns of the tab-expanded line, lines from 0. The
// caret never stands between the halves of a surrogate pair (WholeCharacter). A selection is a
// mode (0 none, 1 stream, 2 column) and two ends as set; `GetSelectionRect` orders them (a column
// selection's columns too) and clamps the lines to the text; a range that is no selection
// (IsEmptySelectionRect) clears the mode and the ends.
//
// The moves run without an undo group of their own (the executors and the command sequences
// give them one); they set the caret through the source, which tells the control, which sets it
// here. The selection changes that are steps of undo record the selection before them.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/word_wrap.h"
#include "editor/intf/ate_commands.h"

namespace pw::editor {

class TateCaretSelection {
 public:
  TateCaretSelection(TateControlSite& site, TateEditorView& view, TateWordWrap& wrap);
  TateCaretSelection(const TateCaretSelection&) = delete;
  TateCaretSelection& operator=(const TateCaretSelection&) = delete;

  // ---- The caret
  TPoint Caret() const { return caret_; }
  // The caret at `to`, or past the surrogate pair `to` splits in the direction it moves (a move
  // left, or up, to the pair's start; else to its end). A caret set by anything but a vertical
  // move forgets the goal column. The rows of its old and new line repaint.
  void SetCaret(const TPoint& to);
  TPoint RememberedCaret() const { return remembered_; }
  void SetRememberedCaret(const TPoint& p) { remembered_ = p; }
  // The caret with its line clamped to the text, and the caret set so (SetRange's clamping).
  TPoint ClampedCaret() const;
  void SetClampedCaret(const TPoint& pos);
  // The caret's column or line alone, each its own undo group.
  void SetCaretX(std::int32_t column);
  void SetCaretY(std::int32_t line);

  // ---- The moves
  // A movement of the caret: LineUp, LineDown, CharLeft, CharRight (with ScrollLockMode these
  // four scroll the view instead); PageUp, PageDown (the view a page, the caret as many rows);
  // WordLeft, WordRight; LineStart, alternating between the first non-blank column and column 0;
  // LineEnd, alternating between the end without trailing blanks and the full end; TextStart,
  // TextEnd; FirstVisibleRow, LastVisibleRow; SelectionStart, SelectionEnd; ScrollLineUp,
  // ScrollLineDown scroll one line, the caret brought back into the view. Vertical moves keep
  // the goal column (a display column) while they set the caret.
  void Move(TateCommand command);
  // While set, the arrow commands scroll the view and leave the caret where it is.
  bool ScrollLockMode = false;

  // ---- The selection (stream 1, column 2; ends are (column, line) of the text, as set)
  std::uint8_t SelectionMode() const { return selMode_; }
  TRect SelectionRect() const { return selection_; }
  bool SelAvail() const { return selMode_ != 0; }
  // The ends in order (a column selection's columns ordered too), lines clamped to the text.
  TRect GetSelectionRect() const;
  // Stores the range in `mode`; a range that is no selection (IsEmptySelectionRect) clears
  // the mode and the ends. Setting a single point while nothing is selected does nothing.
  void SetSelection(std::uint8_t mode, const TRect& selection);
  // The range from (x1, y1) to (x2, y2), lines clamped (ClampRangeLines), in the selection's
  // mode (stream while there is none).
  void SetRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  bool IsEmptySelectionRect(const TRect& rect) const;
  bool IsSelectionCorner(std::int32_t x, std::int32_t y) const;
  bool PointInSelection(std::int32_t x, std::int32_t y, const TRect& rect, std::uint8_t mode) const;
  bool IsInSelection(std::int32_t x, std::int32_t y) const {
    return PointInSelection(x, y, GetSelectionRect(), selMode_);
  }
  // The columns of display row `row` that a column selection covers.
  bool GetRowSelection(const TRect& rect, std::int32_t row, std::int32_t& from, std::int32_t& to) const;
  // Sets the selection as a step of undo (the selection before is recorded); a range equal to
  // the current one changes nothing; lines are clamped to the text, columns to 0 and more.
  void ChangeSelection(std::uint8_t mode, const TRect& range);
  // The selection mark goes (recorded for undo, unless undo or redo runs); the text stays.
  void HideSelectionMark();
  // The mode and the ends go, unrecorded and without a repaint: the deletion of the selected
  // text, which records its own step, ends the selection so.
  void DropSelection() {
    selMode_ = 0;
    selection_ = {};
  }
  // Every line as a stream selection (not a step of undo).
  void SelectAll();
  // (0, caret line) .. (0, caret line + 1) (the last line: to its end); the word around the caret.
  void SelectLine();
  void SelectWord();
  // The selection widened to whole lines (a selection that ends at column 0 ends on the line
  // before), as a stream selection.
  void SelectWholeLines();
  // The selection as offsets of the text (EM_GETSEL), and set from offsets: 0 .. -1 selects all.
  void GetSelOffsets(std::int64_t& start, std::int64_t& end) const;
  void SelectOffsets(std::int64_t start, std::int64_t end);
  // An edit at `at` moved the text after it by dX columns (on its line) and dY lines: the
  // selection's ends follow (FollowEdit).
  void AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY);

  // While a keep lives, a caret move or a text change leaves the selection shown (the mouse moves
  // the caret so: the selection it may drag stays).
  class TKeep {
   public:
    explicit TKeep(std::int32_t& nesting) : nesting_(nesting) { ++nesting_; }
    ~TKeep() { --nesting_; }
    TKeep(const TKeep&) = delete;
    TKeep& operator=(const TKeep&) = delete;

   private:
    std::int32_t& nesting_;
  };
  [[nodiscard]] TKeep KeepSelection() { return TKeep(nesting_); }
  bool Kept() const { return nesting_ > 0; }

 private:
  void VerticalMove(std::int32_t rows);
  void WordLeft();
  void WordRight();
  void SmartHome();
  void SmartEnd();

  TateControlSite& site_;
  TateEditorView& view_;
  TateWordWrap& wrap_;
  TPoint caret_, remembered_;
  std::uint8_t selMode_ = 0;
  TRect selection_;
  // The goal column of a run of vertical moves (display column), kept while they set the caret.
  bool goalValid_ = false, inVerticalMove_ = false;
  std::int32_t goalX_ = 0;
  std::int32_t nesting_ = 0;
};

}  // namespace pw::editor
