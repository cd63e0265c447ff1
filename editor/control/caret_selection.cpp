/*
 * Holds the caret and the selection of an editor control and carries out the movement and
 * selection commands. A command works out a target from caret_, the tab-expanded line or the
 * wrapped rows, and hands it to the source's SetCaretXY; the code counts on that coming back to
 * SetCaret, which stores the position. The selection is kept as two raw corners and a mode: 0 for
 * none, 1 for running text, 2 for a column block. GetSelectionRect orders the corners for those
 * who read them. ChangeSelection records the old selection for undo, while SetSelection just
 * stores and repaints.
 */
#include "editor/control/caret_selection.h"

#include <algorithm>

#include "editor/intf/ate_intf.h"

namespace pw::editor {

namespace caret_steps {

// Each kind of change opens its undo group under an id of its own: selection, caret column and
// caret line.
constexpr const char16_t* kSetSelectionGroup = u"{15977EBF-F1AB-470D-BFC0-7098B8B8C8AD}";
constexpr const char16_t* kCaretXGroup = u"{F610AC81-4D74-467A-BEDA-EC20E8084010}";
constexpr const char16_t* kCaretYGroup = u"{7E912568-1BB5-4FCA-89E0-735F2B2CAD43}";

}  // namespace caret_steps

using namespace caret_steps;

TateCaretSelection::TateCaretSelection(TateControlSite& site, TateEditorView& view, TateWordWrap& wrap)
    : site_(site), view_(view), wrap_(wrap) {}

// ---- The caret ----------------------------------------------------------------------------------

void TateCaretSelection::SetCaret(const TPoint& to) {
  // The caret never stands between the halves of a surrogate pair: it goes on past the pair in
  // the direction it moves (a move left, or up, to its start; else to its end).
  const TPoint p = WholeCharacter(site_.GetSource(), to, to.Y < caret_.Y || (to.Y == caret_.Y && to.X < caret_.X));
  // Leaves before the goal column is dropped, so setting the caret to where it already stands
  // keeps the goal and repaints nothing.
  if (p == caret_) return;
  // A caret set by anything but a vertical move forgets the goal column.
  if (!inVerticalMove_) goalValid_ = false;
  // The rows of the caret's old and new line (the caret line is drawn apart).
  view_.RepaintLines(caret_.Y, caret_.Y);
  caret_ = p;
  view_.RepaintLines(caret_.Y, caret_.Y);
}

TPoint TateCaretSelection::ClampedCaret() const {
  // Works on a copy: caret_ itself may stay on a line outside the text. The one line is passed as
  // both ends of the range, and the column is not limited.
  TPoint pos = caret_;
  std::int32_t y1 = pos.Y, y2 = pos.Y;
  TcvEditorIntf::ClampRangeLines(site_.GetSource().Strings().GetCount(), y1, y2);
  pos.Y = y1;
  return pos;
}

void TateCaretSelection::SetClampedCaret(const TPoint& pos) {
  TPoint p = pos;
  std::int32_t y2 = p.Y;
  TcvEditorIntf::ClampRangeLines(site_.GetSource().Strings().GetCount(), p.Y, y2);
  SetCaret(p);
}

void TateCaretSelection::SetCaretX(std::int32_t column) {
  auto& source = site_.GetSource();
  // The move goes through the source inside an undo group, unlike SetCaret, which just stores the
  // position.
  TateUndoGroupScope group(source, kCaretXGroup);
  source.SetCaretXY(column, caret_.Y);
}

void TateCaretSelection::SetCaretY(std::int32_t line) {
  auto& source = site_.GetSource();
  TateUndoGroupScope group(source, kCaretYGroup);
  source.SetCaretXY(caret_.X, line);
}

// ---- The moves ----------------------------------------------------------------------------------

void TateCaretSelection::VerticalMove(std::int32_t rows) {
  auto& source = site_.GetSource();
  TPoint screen;
  wrap_.Rows().RealToWrap(caret_, false, screen);
  // The goal is a column of the wrapped row, not of the text line. It is taken at the first
  // vertical move and reused by the next ones: starting at column 30, the caret aims for 30 again
  // even if a short row between held it at 10.
  if (!goalValid_) {
    goalX_ = screen.X;
    goalValid_ = true;
  }
  screen.X = goalX_;
  screen.Y = SatAdd(screen.Y, rows);
  // The first row is a hard limit, but the last one binds only without srBeyondEof.
  if (screen.Y < 0) screen.Y = 0;
  else if (!source.HasOption(srBeyondEof)) screen.Y = wrap_.ClampRow(screen.Y, 1);
  TPoint real;
  wrap_.Rows().WrapToReal(screen, real);
  // Tells SetCaret to keep the goal column while the source moves the caret. The flag must be
  // cleared on an exception too, or a later horizontal move would pass for a vertical one and keep
  // a stale goal.
  inVerticalMove_ = true;
  try {
    source.SetCaretXY(real.X, real.Y);
  } catch (...) {
    inVerticalMove_ = false;
    throw;
  }
  inVerticalMove_ = false;
}

void TateCaretSelection::WordLeft() {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  const TPoint c = caret_;
  if (!strings.IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  // Caret columns count expanded tabs, so the line must be expanded before X can index it.
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  // A caret beyond the end of the text starts from the end.
  std::int32_t x = std::min(c.X, static_cast<std::int32_t>(line.size()));
  if (x > 0) {
    auto at = [&](std::int32_t i) { return line[static_cast<std::size_t>(i)]; };
    // A move crosses either a word or a run of break characters, not both. In "foo bar", with the
    // space as break character, the stops from the end are 7, 4, 3 and 0.
    const bool delimiterFirst = source.IsBreakChar(at(x - 1));
    bool first = true;
    while (x > 0 && !source.IsBreakChar(at(x - 1))) {
      // A code unit of value 1 forms a stop of its own: it is crossed when it comes first, and
      // otherwise ends the run beside it.
      if (at(x - 1) == 1) {
        if (first) --x;
        break;
      }
      --x;
      first = false;
    }
    if (delimiterFirst)
      while (x > 0 && source.IsBreakChar(at(x - 1))) --x;
    source.SetCaretXY(x, c.Y);
  } else if (c.Y > 0) {
    // SmartEnd reads caret_, so the caret must reach the previous line first. From column 0 it
    // goes to the end of the text before trailing blanks, or to the full end of a line of blanks.
    source.SetCaretXY(0, c.Y - 1);
    SmartEnd();
  } else {
    source.SetCaretXY(0, 0);
  }
}

void TateCaretSelection::WordRight() {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  const TPoint c = caret_;
  if (!strings.IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(strings.Get(c.Y));
  const auto n = static_cast<std::int32_t>(line.size());
  std::int32_t x = c.X;
  // At or past the end of the line the move goes to the start of the next one; on the last line
  // the caret stays.
  if (x >= n) {
    if (strings.IsValidLine(c.Y + 1)) source.SetCaretXY(0, c.Y + 1);
    return;
  }
  auto at = [&](std::int32_t i) { return line[static_cast<std::size_t>(i)]; };
  // The mirror of WordLeft, looking at the character right of the caret: "foo bar" gives the stops
  // 0, 3, 4 and 7.
  const bool delimiterFirst = source.IsBreakChar(at(x));
  bool first = true;
  while (x < n && !source.IsBreakChar(at(x))) {
    if (at(x) == 1) {
      if (first) ++x;
      break;
    }
    ++x;
    first = false;
  }
  if (delimiterFirst)
    while (x < n && source.IsBreakChar(at(x))) ++x;
  source.SetCaretXY(x, c.Y);
}

void TateCaretSelection::SmartHome() {
  auto& source = site_.GetSource();
  const TPoint c = caret_;
  if (!source.Strings().IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(source.Strings().Get(c.Y));
  std::int32_t first = 0;
  while (first < static_cast<std::int32_t>(line.size()) && IsBlankUnit(line[static_cast<std::size_t>(first)])) ++first;
  // A line of blanks has no text to go to, so its start is column 0.
  if (first == static_cast<std::int32_t>(line.size())) first = 0;
  // Toggles between the first text column and column 0. With four leading blanks, 7 goes to 4, 4
  // to 0, 2 to 0 and 0 to 4.
  source.SetCaretXY(c.X >= 1 && c.X <= first ? 0 : first, c.Y);
}

void TateCaretSelection::SmartEnd() {
  auto& source = site_.GetSource();
  const TPoint c = caret_;
  if (!source.Strings().IsValidLine(c.Y)) {
    source.SetCaretXY(0, c.Y);
    return;
  }
  const WideString line = source.TabStops().ExpandTabs(source.Strings().Get(c.Y));
  const auto all = static_cast<std::int32_t>(line.size());
  std::int32_t text = all;
  while (text > 0 && IsBlankUnit(line[static_cast<std::size_t>(text - 1)])) --text;
  // Toggles between the end of the text and the end of the line. For "abc" and two blanks, 0 goes
  // to 3, 3 and 4 go to 5, and 5 goes back to 3.
  source.SetCaretXY(text <= c.X && c.X < all ? all : text, c.Y);
}

void TateCaretSelection::Move(TateCommand command) {
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  switch (command) {
    case TateCommand::LineUp:
    case TateCommand::LineDown:
      if (ScrollLockMode) view_.SetTopLine(view_.StoredTopLine() + (command == TateCommand::LineUp ? -1 : 1));
      else VerticalMove(command == TateCommand::LineUp ? -1 : 1);
      break;
    case TateCommand::CharLeft:
    case TateCommand::CharRight:
      if (ScrollLockMode) {
        view_.SetLeftChar(view_.LeftChar() + (command == TateCommand::CharLeft ? -1 : 1));
      } else {
        goalValid_ = false;
        if (command == TateCommand::CharLeft) source.CaretLeft();
        else source.CaretRight();
      }
      break;
    case TateCommand::PageUp:
    case TateCommand::PageDown: {
      // A page is one row less than the view shows, so one row of the old page stays visible: 10
      // rows give a step of 9. The minimum of 1 keeps the command moving in a tiny view.
      const std::int32_t step = std::max(view_.VisibleRows() - 1, 1) * (command == TateCommand::PageUp ? -1 : 1);
      // View and caret move by the same step, which keeps the caret at about the same height in
      // the view.
      view_.SetTopLine(view_.StoredTopLine() + step);
      VerticalMove(step);
      break;
    }
    case TateCommand::WordLeft:
    case TateCommand::WordRight:
      if (ScrollLockMode) view_.SetLeftChar(view_.LeftChar() + (command == TateCommand::WordLeft ? -1 : 1));
      else if (command == TateCommand::WordLeft) WordLeft();
      else WordRight();
      break;
    case TateCommand::LineStart: SmartHome(); break;
    case TateCommand::LineEnd: SmartEnd(); break;
    case TateCommand::TextStart: source.SetCaretXY(0, 0); break;
    case TateCommand::TextEnd: {
      // An empty text gives -1, which is no line to measure, so the caret goes to the origin.
      const std::int32_t last = strings.GetCount() - 1;
      if (last < 0) source.SetCaretXY(0, 0);
      else source.SetCaretXY(source.LineWidth(last), last);
      break;
    }
    case TateCommand::FirstVisibleRow:
    case TateCommand::LastVisibleRow: {
      const std::int32_t top = view_.StoredTopLine();
      // With top row 20 and 10 visible rows the last visible row is 29. ClampRow handles a view
      // that reaches past the text.
      const std::int32_t row =
          wrap_.ClampRow(command == TateCommand::FirstVisibleRow ? top : top + view_.VisibleRows() - 1, 1);
      TPoint real;
      wrap_.Rows().WrapToReal({0, row}, real);
      source.SetCaretXY(real.X, real.Y);
      break;
    }
    case TateCommand::SelectionStart:
    case TateCommand::SelectionEnd:
      if (SelAvail()) {
        // The rectangle is ordered, so the start is the upper end whichever way the selection was
        // made. For a column block these are its top left and bottom right corners.
        const TRect r = GetSelectionRect();
        if (command == TateCommand::SelectionStart) source.SetCaretXY(r.Left, r.Top);
        else source.SetCaretXY(r.Right, r.Bottom);
      }
      break;
    case TateCommand::ScrollLineUp:
    case TateCommand::ScrollLineDown: {
      view_.SetTopLine(view_.StoredTopLine() + (command == TateCommand::ScrollLineUp ? -1 : 1));
      TPoint row;
      wrap_.Rows().RealToWrap(caret_, false, row);
      const std::int32_t top = view_.StoredTopLine();
      // Pulls the caret along only when scrolling has left it outside the view: with top 5, 10
      // rows and the caret on row 4, it moves down by 1. The inner max keeps the upper bound from
      // falling below the lower one, which std::clamp requires, when no row is visible.
      const std::int32_t inside = std::clamp(row.Y, top, std::max(top + view_.VisibleRows() - 1, top));
      if (inside != row.Y) VerticalMove(inside - row.Y);
      break;
    }
    default: break;
  }
  if (command != TateCommand::ScrollLineUp && command != TateCommand::ScrollLineDown) source.MarkChange(ckCaret);
  // Line and page moves share one goal column. The other commands forget it here, including the
  // line scrolls that moved the caret through VerticalMove.
  if (command != TateCommand::LineUp && command != TateCommand::LineDown && command != TateCommand::PageUp &&
      command != TateCommand::PageDown)
    goalValid_ = false;
}

// ---- The selection ------------------------------------------------------------------------------

TRect TateCaretSelection::GetSelectionRect() const {
  TPoint a{selection_.Left, selection_.Top}, b{selection_.Right, selection_.Bottom};
  TRect r;
  // In a column block the edges are sorted separately: corners (8, 2) and (3, 5) give columns 3 to
  // 8. In running text each column must stay with its line, so Left may be greater than Right when
  // the lines differ.
  if (selMode_ == 2) {
    r = {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
  } else {
    r = OrderedRange(a, b);
  }
  // The lines are limited at each reading, while selection_ keeps its stored values.
  TcvEditorIntf::ClampRangeLines(site_.GetSource().Strings().GetCount(), r.Top, r.Bottom);
  return r;
}

bool TateCaretSelection::IsEmptySelectionRect(const TRect& r) const {
  switch (selMode_) {
    // Running text excludes its right end, so equal columns on one line select nothing.
    case 1: return r.Top > r.Bottom || (r.Top == r.Bottom && r.Left >= r.Right);
    case 2:
      if (r.Top > r.Bottom || r.Left > r.Right) return true;
      // A block normally includes its right edge, so equal columns are still one column wide. With
      // Options bit 5 (value 32) the edge is excluded and such a block is empty.
      return r.Left == r.Right && (site_.Options() & 32) != 0;
    default: return true;
  }
}

void TateCaretSelection::SetSelection(std::uint8_t mode, const TRect& selection) {
  const bool point = selection.Left == selection.Right && selection.Top == selection.Bottom;
  // Setting a point when nothing is selected changes nothing, and leaving here saves a repaint.
  if (!SelAvail() && point && mode == selMode_) return;
  selMode_ = mode;
  selection_ = selection;
  // The test reads the mode and corners just stored, so it must follow them. An empty result is
  // reset to mode 0 and zero corners, giving "no selection" one form.
  if (IsEmptySelectionRect(GetSelectionRect())) {
    selMode_ = 0;
    selection_ = {};
  }
  view_.Repaint();
}

void TateCaretSelection::SetRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TcvEditorIntf::ClampRangeLines(site_.GetSource().Strings().GetCount(), y1, y2);
  // An existing selection keeps its mode, so a column block stays one; without a selection the
  // range becomes running text.
  SetSelection(selMode_ ? selMode_ : 1, {x1, y1, x2, y2});
}

bool TateCaretSelection::IsSelectionCorner(std::int32_t x, std::int32_t y) const {
  // Without a selection each position counts as a corner.
  if (!SelAvail()) return true;
  const TRect r = GetSelectionRect();
  // Running text has two ends, while a block below has four corners.
  if (selMode_ == 1) return (x == r.Left && y == r.Top) || (x == r.Right && y == r.Bottom);
  return (y == r.Top || y == r.Bottom) && (x == r.Left || x == r.Right);
}

bool TateCaretSelection::PointInSelection(std::int32_t x, std::int32_t y, const TRect& r, std::uint8_t mode) const {
  if (mode == 1) {
    if (r.Top < y && y < r.Bottom) return true;
    if (r.Top != r.Bottom) return (y == r.Top && x >= r.Left) || (y == r.Bottom && x < r.Right);
    return y == r.Top && r.Left <= x && x < r.Right;
  }
  if (mode == 2) {
    // Columns of one monospaced grid: the right edge is inside unless Options bit 5 is set.
    if (y < r.Top || y > r.Bottom || x < r.Left) return false;
    return (site_.Options() & 32) ? x < r.Right : x <= r.Right;
  }
  return false;
}

bool TateCaretSelection::GetRowSelection(const TRect& r, std::int32_t row, std::int32_t& from, std::int32_t& to) const {
  TPoint s, e;
  // The selection is in text positions and the row is a wrapped one, so both ends are converted
  // before comparing. For a row outside, from and to are left untouched.
  wrap_.Rows().RealToWrap({r.Left, r.Top}, false, s);
  wrap_.Rows().RealToWrap({r.Right, r.Bottom}, false, e);
  if (row < s.Y || row > e.Y) return false;
  from = r.Left;
  to = r.Right;
  return true;
}

void TateCaretSelection::ChangeSelection(std::uint8_t mode, const TRect& range) {
  auto& source = site_.GetSource();
  TRect r = range;
  const std::int32_t last = std::max(source.Strings().GetCount() - 1, 0);
  r.Top = std::clamp(r.Top, 0, last);
  r.Bottom = std::clamp(r.Bottom, 0, last);
  r.Left = std::max(r.Left, 0);
  r.Right = std::max(r.Right, 0);
  // Compared after limiting, so a request that comes down to the present selection opens no undo
  // group and sends no notice.
  if (mode == selMode_ && r == selection_) return;
  TateUndoGroupScope group(source, kSetSelectionGroup);
  TateChangeScope update(source);
  // The old mode and corners must be recorded before SetSelection overwrites them.
  if (source.UndoManager().AllowUndo()) source.UndoManager().AddSelection(selMode_, selection_);
  SetSelection(mode, r);
  source.MarkSelectionChanged();
}

void TateCaretSelection::HideSelectionMark() {
  if (!SelAvail()) return;
  auto& source = site_.GetSource();
  // While an undo or redo is running nothing is recorded, so replaying a step does not add a new
  // one.
  if (source.UndoManager().AllowUndo() && !source.UndoManager().InUndoRedo())
    source.UndoManager().AddSelection(selMode_, selection_);
  DropSelection();
  view_.Repaint();
}

void TateCaretSelection::SelectAll() {
  auto& source = site_.GetSource();
  const std::int32_t last = std::max(source.Strings().GetCount() - 1, 0);
  // Goes through SetSelection, so unlike SelectLine this records no undo step here.
  SetSelection(1, {0, 0, source.LineWidth(last), last});
}

void TateCaretSelection::SelectLine() {
  auto& source = site_.GetSource();
  const std::int32_t y = caret_.Y;
  // The last line has no line after it: its text is the line.
  if (y >= source.Strings().GetCount() - 1) ChangeSelection(1, {0, y, source.LineWidth(y), y});
  else ChangeSelection(1, {0, y, 0, y + 1});
}

void TateCaretSelection::SelectWord() {
  auto& source = site_.GetSource();
  std::int32_t start = 0, end = 0;
  source.GetWordBounds(caret_, 0, false, start, end);
  // The bounds are 1-based positions of the word's first and last character. Punctuation ends a
  // word: of "hello," or "f(a);" the run without punctuation at the caret is taken ("hello",
  // "f"); a caret among punctuation alone keeps the whole run.
  if (end >= start && start > 0 && source.Strings().IsValidLine(caret_.Y)) {
    const WideString text = source.TabStops().ExpandTabs(source.Strings().Get(caret_.Y));
    // Positions are 1-based here. One outside the text counts as a space, and characters from 128
    // up are never delimiters.
    auto delimiter = [&text](std::int32_t position) {
      const char16_t c = position >= 1 && position <= static_cast<std::int32_t>(text.size())
                             ? text[static_cast<std::size_t>(position - 1)]
                             : u' ';
      return c < 128 && DelimiterChars.Contains(static_cast<std::uint8_t>(c));
    };
    // The character right of the caret, else the one left of it.
    std::int32_t at = std::clamp(caret_.X + 1, start, end);
    // With the caret after "hello" in "hello,", position 6 is the comma, so the search starts from
    // the "o" at 5 and widens to 1..5.
    if (delimiter(at) && at - 1 >= start && !delimiter(at - 1)) --at;
    if (!delimiter(at)) {
      while (start < at && !delimiter(at - 1)) --at;
      start = at;
      std::int32_t e = start;
      while (e < end && !delimiter(e + 1)) ++e;
      end = e;
    }
  }
  // Turns 1-based inclusive bounds into a 0-based range with an excluded end: 1..5 becomes columns
  // 0 to 5. Without a word the selection stays as it is.
  if (end >= start && start > 0) ChangeSelection(1, {start - 1, caret_.Y, end, caret_.Y});
}

void TateCaretSelection::SelectWholeLines() {
  if (!SelAvail()) return;
  const TRect r = GetSelectionRect();
  std::int32_t bottom = r.Bottom;
  if (r.Right == 0 && r.Bottom > r.Top) --bottom;
  // MaxInt as the right end covers a line of whatever width. The result is running text, even if
  // the selection was a column block.
  ChangeSelection(1, {0, r.Top, MaxInt, bottom});
}

void TateCaretSelection::GetSelOffsets(std::int64_t& start, std::int64_t& end) const {
  auto& source = site_.GetSource();
  // Ordered corners put the start first. For a column block the two offsets also enclose text
  // outside its columns.
  const TRect r = GetSelectionRect();
  start = source.PosToOffset({r.Left, r.Top});
  end = source.PosToOffset({r.Right, r.Bottom});
}

void TateCaretSelection::SelectOffsets(std::int64_t start, std::int64_t end) {
  auto& source = site_.GetSource();
  // The pair 0 and -1 stands for the whole text. Other negative offsets are raised to 0 below.
  if (start == 0 && end == -1) {
    const std::int32_t last = std::max(source.Strings().GetCount() - 1, 0);
    SetSelection(1, {0, 0, source.LineWidth(last), last});
    return;
  }
  // Limited while still 64 bits wide, since narrowing first could turn a large offset into an
  // unrelated one.
  const TPoint a = source.OffsetToPos(static_cast<std::int32_t>(std::clamp<std::int64_t>(start, 0, MaxInt)));
  const TPoint b = source.OffsetToPos(static_cast<std::int32_t>(std::clamp<std::int64_t>(end, 0, MaxInt)));
  SetSelection(1, {a.X, a.Y, b.X, b.Y});
}

void TateCaretSelection::AdjustPositions(const TPoint& at, std::int32_t dX, std::int32_t dY) {
  if (selMode_ == 0) return;
  // Both raw corners follow the edit separately, so the direction of the selection is not
  // normalised. Nothing is repainted or recorded for undo here.
  FollowEdit(at, dX, dY, selection_.Left, selection_.Top);
  FollowEdit(at, dX, dY, selection_.Right, selection_.Bottom);
}

}  // namespace pw::editor
