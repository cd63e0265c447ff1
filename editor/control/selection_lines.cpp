/*
 * Turns the current selection into text entries, one per line in stream mode or one per display
 * row in column mode, and edits the source through them. Part is the core: it maps an entry index
 * to a line and a column span, which CutColumns or Put then converts to character indices through
 * the tab stops. Selection, wrapping and text are read afresh on each call, so an edit between two
 * calls can change what an index refers to. Deleting groups its edits into one undo step and one
 * change bracket.
 */
#include "editor/control/selection_lines.h"

#include <algorithm>

namespace pw::editor {

namespace selection_steps {

constexpr const char16_t* kDeleteSelectedGroup = u"{02FFEBD0-C43D-4078-B19B-37E5716A3816}";

}  // namespace selection_steps

std::int32_t TateSelStrings::GetCount() const {
  const std::uint8_t mode = selection_.SelectionMode();
  if (mode != 1 && mode != 2) return 0;
  const TRect r = selection_.GetSelectionRect();
  std::int32_t count = r.Bottom - r.Top + 1;
  // Column entries are display rows, so both corners are converted to wrapped positions first: a
  // block over one line wrapped into three rows gives 3 entries, not 1.
  if (mode == 2) {
    TPoint s, e;
    wrap_.Rows().RealToWrap({r.Left, r.Top}, false, s);
    wrap_.Rows().RealToWrap({r.Right, r.Bottom}, false, e);
    count = e.Y - s.Y + 1;
  }
  return site_.GetSource().Strings().GetCount() < count ? 0 : count;
}

bool TateSelStrings::Part(std::int32_t index, std::int32_t& line, std::int32_t& from, std::int32_t& to) const {
  if (index < 0 || index >= GetCount()) return false;
  const TRect r = selection_.GetSelectionRect();
  if (selection_.SelectionMode() == 1) {
    line = r.Top + index;
    const bool first = index == 0, last = line == r.Bottom;
    from = first ? r.Left : 0;
    to = last ? std::min(r.Right, MaxInt - 1) : MaxInt;
    return true;
  }
  TPoint s, real;
  wrap_.Rows().RealToWrap({r.Left, r.Top}, false, s);
  // Back from the display row to the logical line, since a wrapped line can own several entries.
  wrap_.Rows().WrapToReal({0, s.Y + index}, real);
  line = real.Y;
  // A row the block covers with no width yields no entry, so Get returns an empty string for it.
  if (!selection_.GetRowSelection(r, s.Y + index, from, to) || to <= from) return false;
  // A column's edges that fall between the halves of a surrogate pair take the whole pair.
  auto& source = site_.GetSource();
  const WideString& text = source.Strings().Get(line);
  auto widen = [&](std::int32_t& column, std::int32_t step) {
    const std::int32_t index = source.ColumnToCharIndex(line, column);
    // The round trip must return the same column; a column that doesn't fall exactly on a
    // character's start is left as it is.
    if (SplitsSurrogatePair(text, index) && source.CharIndexToColumn(line, index) == column)
      column = source.CharIndexToColumn(line, index + step);
  };
  widen(from, -1);
  // An end-of-line value is a marker rather than a real column, so it isn't converted.
  if (to < MaxInt - 3) widen(to, 1);
  return true;
}

// With no tabs, "abc" cut from column 2 to 6 with padding gives p = 2 and n = 4: "c" plus 3
// blanks, and padded is 3.
WideString TateSelStrings::CutColumns(const WideString& line, std::int32_t from, std::int32_t to, bool pad,
                                      std::int32_t* padded) const {
  auto& tabs = site_.GetSource().TabStops();
  const std::int32_t p = tabs.ColumnToIndex(line, from);
  const auto size = static_cast<std::int32_t>(line.size());
  if (padded) *padded = 0;
  // Up to the line's end there is no width to fill, so nothing is padded even when pad is set.
  if (to >= MaxInt - 3) return p < size ? line.substr(static_cast<std::size_t>(p)) : WideString();
  const std::int32_t n = std::max(tabs.ColumnToIndex(line, to) - p, 0);
  WideString out = p < size ? line.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(n)) : WideString();
  if (pad && static_cast<std::int32_t>(out.size()) < n) {
    if (padded) *padded = n - static_cast<std::int32_t>(out.size());
    out.append(static_cast<std::size_t>(n) - out.size(), u' ');
  }
  return out;
}

WideString TateSelStrings::Get(std::int32_t index) const {
  std::int32_t line = 0, from = 0, to = 0;
  if (!Part(index, line, from, to)) return {};
  const TRect r = selection_.GetSelectionRect();
  // Put repeats this condition to learn how many blanks were added here; the two must stay alike.
  const bool pad = selection_.SelectionMode() == 2 || r.Top == r.Bottom;
  return CutColumns(site_.GetSource().Strings().Get(line), from, to, pad);
}

void TateSelStrings::Put(std::int32_t index, const WideString& text) {
  auto& source = site_.GetSource();
  std::int32_t line = 0, from = 0, to = 0;
  if (Part(index, line, from, to)) {
    const WideString old = source.Strings().Get(line);
    auto& tabs = source.TabStops();
    const auto size = static_cast<std::int32_t>(old.size());
    // Both indices are clamped to the line's size because a column past the end can convert to an
    // index past it, and substr throws on such a start.
    const std::int32_t p = std::min(tabs.ColumnToIndex(old, from), size);
    const std::int32_t q = to >= MaxInt - 3 ? size : std::min(tabs.ColumnToIndex(old, to), size);
    // The blanks Get added past the line's end are not written back.
    std::int32_t padded = 0;
    const TRect r = selection_.GetSelectionRect();
    CutColumns(old, from, to, selection_.SelectionMode() == 2 || r.Top == r.Bottom, &padded);
    WideString part = text;
    // At most the padded count is removed, and only from the tail. Putting "c" plus 3 blanks back
    // into "abc" at columns 2 to 6 drops all 3, leaving the line equal, so ReplaceLine is skipped.
    while (padded > 0 && !part.empty() && part.back() == u' ') {
      part.pop_back();
      --padded;
    }
    const WideString changed =
        old.substr(0, static_cast<std::size_t>(p)) + part + old.substr(static_cast<std::size_t>(std::max(q, p)));
    if (changed != old) source.ReplaceLine(line, changed);
  }
  source.LinesChanged(line, line, true);
}

std::int32_t TateSelStrings::GetTextLength() const {
  if (selection_.SelectionMode() != 1) return 0;
  const std::int32_t count = GetCount();
  auto& source = site_.GetSource();
  // Summed in 64 bits and capped at MaxInt on return, so a huge selection can't wrap negative.
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t line = 0, from = 0, to = 0;
    if (!Part(i, line, from, to)) continue;
    const WideString& text = source.Strings().Get(line);
    auto& tabs = source.TabStops();
    const std::int32_t p = tabs.ColumnToIndex(text, from);
    const std::int32_t q = to >= MaxInt - 3 ? static_cast<std::int32_t>(text.size()) : tabs.ColumnToIndex(text, to);
    // Each entry adds 2, the last included: entries of 3 and 2 characters give 9, from which
    // GetSelLength takes 2 to get 7.
    total += std::max(q - p, 0) + 2;
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, MaxInt));
}

void TateSelStrings::Clear() {
  if (!site_.Control().Destroying()) DeleteSelected();
}

WideString TateSelStrings::GetText() const {
  WideString text;
  const std::int32_t count = GetCount();
  // A stream selection's length is known from the lines: the text is made in one block.
  if (selection_.SelectionMode() == 1) text.reserve(static_cast<std::size_t>(std::max(GetTextLength() - 2, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    if (i) text += u"\r\n";
    text += Get(i);
  }
  return text;
}

void TateSelStrings::DeleteSelected() {
  if (!selection_.SelAvail()) return;
  auto& source = site_.GetSource();
  if (source.GetReadOnly()) return;
  // Copied before any edit, because the caret is placed from it after the text has changed.
  const TRect r = selection_.GetSelectionRect();
  // One undo step that brings the text, the caret and the selection back.
  TateUndoGroupScope group(source, selection_steps::kDeleteSelectedGroup);
  TateUndoManager& undo = source.UndoManager();
  // Recorded ahead of the text edits, while the selection and caret still hold their old values.
  if (undo.AllowUndo()) {
    undo.AddSelection(selection_.SelectionMode(), selection_.SelectionRect());
    undo.AddPosition(selection_.Caret());
  }
  source.BeginChange();
  try {
    if (selection_.SelectionMode() == 1) {
      source.ReplaceRange(r.Left, r.Top, r.Right, r.Bottom, WideString());
    } else {
      // Bottom up, because cutting a row can shift the text and wrapping after it; the entries
      // still to be handled lie before the cut.
      for (std::int32_t i = GetCount() - 1; i >= 0; --i) Put(i, WideString());
    }
  } catch (...) {
    // Keeps BeginChange balanced when an edit throws; the caret and selection are then not touched
    // here.
    source.EndChange();
    throw;
  }
  selection_.SetCaret({r.Left, r.Top});
  selection_.DropSelection();
  source.EndChange();
  view_.Repaint();
}

WideString TateSelStrings::GetSelText() const {
  if (GetCount() > 0) return GetText();
  const auto& strings = site_.GetSource().Strings();
  const TPoint caret = selection_.Caret();
  if (!strings.IsValidLine(caret.Y)) return {};
  // The last line has no break after it, so none is added.
  return strings.Get(caret.Y) + (caret.Y < strings.GetCount() - 1 ? WideString(u"\r\n") : WideString());
}

void TateSelStrings::SetSelLength(std::int32_t length) {
  if (length == GetSelLength()) return;
  TPoint start = selection_.Caret();
  if (selection_.SelAvail()) {
    const TRect s = selection_.SelectionRect();
    start = {s.Left, s.Top};
    const TPoint other{s.Right, s.Bottom};
    // The rectangle's corners may be in either order, so the earlier one is picked: (8, 4) and (2,
    // 3) start at (2, 3).
    if (other.Y < start.Y || (other.Y == start.Y && other.X < start.X)) start = other;
  }
  auto& source = site_.GetSource();
  // The end is found by character offset, which lets the length run across lines; the result is a
  // stream selection whatever the mode was before.
  const TPoint end = source.OffsetToPos(static_cast<std::int32_t>(source.PosToOffset(start) + length));
  selection_.SetSelection(1, {start.X, start.Y, end.X, end.Y});
}

}  // namespace pw::editor
