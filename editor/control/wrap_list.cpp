/*
 * Keeps the rows as a sorted array of pointers in which a stored Line may lag behind the real one
 * by the pending shift, so lookups read lines through LineAt. Reads start with EnsureRows or
 * EnsureLines, which loop over Fill; Fill asks the filler for rows, stores them with SetLineRows
 * and moves wrapped_ on. Edits come in through LinesChanged, SetLineRows and AddRow, find their
 * bounds by binary search and then change the array through Erase and InsertAt, which also move
 * the pending bounds so that they keep to the same rows.
 */
#include "editor/control/wrap_list.h"

#include <algorithm>
#include <memory>

namespace pw::editor {

std::int32_t TateWrapSortedList::Compare(void* item1, void* item2) const {
  const auto* a = static_cast<const TateWrapIndex*>(item1);
  const auto* b = static_cast<const TateWrapIndex*>(item2);
  if (a->Line != b->Line) return a->Line < b->Line ? -1 : 1;
  if (a->Last != b->Last) return a->Last < b->Last ? -1 : 1;
  return 0;
}

void TateWrapSortedList::ClearRows() {
  for (std::int32_t i = 0; i < Count(); ++i) delete Row(i);
  Clear();
}

std::int32_t TateWrapList::LineAt(std::int32_t index) const {
  const std::int32_t line = rows_.Row(index)->Line;
  return pendingFrom_ <= index && index < pendingTo_ ? SatAdd(line, pendingDelta_) : line;
}

// The pending rows must stay one unbroken range, so the rows between index and the nearer end are
// written as well. With the range 10..19 and index 12, rows 10 to 12 are written and 13..19 stays
// pending; index 18 writes 18 and 19 and leaves 10..17.
void TateWrapList::Settle(std::int32_t index) const {
  if (index < pendingFrom_ || index >= pendingTo_) return;
  const auto write = [this](std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) rows_.Row(i)->Line = SatAdd(rows_.Row(i)->Line, pendingDelta_);
  };
  if (index - pendingFrom_ < pendingTo_ - index) {
    write(pendingFrom_, index + 1);
    pendingFrom_ = index + 1;
  } else {
    write(index, pendingTo_);
    pendingTo_ = index;
  }
}

void TateWrapList::Shift(std::int32_t from, std::int32_t delta) {
  const std::int32_t count = rows_.Count();
  if (delta == 0 || from >= count) return;
  if (pendingFrom_ >= pendingTo_ || pendingDelta_ == 0) {
    pendingFrom_ = from;
    pendingTo_ = count;
    pendingDelta_ = delta;
    return;
  }
  // The range becomes from..count - 1 with the sum of both shifts: a row that leaves it gets the
  // old shift written, a row that joins it has the old shift taken off (it is added back).
  const auto add = [this](std::int32_t lo, std::int32_t hi, std::int32_t by) {
    for (std::int32_t i = lo; i < hi; ++i) rows_.Row(i)->Line = SatAdd(rows_.Row(i)->Line, by);
  };
  // With 20 rows and 10..19 pending by 2, Shift(15, 3) writes 2 into rows 10..14 and leaves 15..19
  // pending by 5. Shift(5, 3) takes 2 off rows 5..9 and leaves 5..19 pending by 5, so row 5 moves
  // by 3 in all.
  add(pendingFrom_, std::min(from, pendingTo_), pendingDelta_);
  add(from, std::min(pendingFrom_, count), -pendingDelta_);
  add(std::max(pendingTo_, from), count, -pendingDelta_);
  pendingFrom_ = from;
  pendingTo_ = count;
  pendingDelta_ = SatAdd(pendingDelta_, delta);
}

void TateWrapList::Erase(std::int32_t from, std::int32_t to) {
  if (from >= to) return;
  for (std::int32_t i = from; i < to; ++i) delete rows_.Row(i);
  rows_.DeleteRange(from, to);
  // A bound behind the removed rows moves down with them, one among them falls to from. Removing
  // 3..5 (to = 6) turns a bound of 8 into 5 and a bound of 4 into 3.
  const auto moved = [from, to](std::int32_t& at) {
    if (at >= to) at -= to - from;
    else if (at > from) at = from;
  };
  moved(pendingFrom_);
  moved(pendingTo_);
}

void TateWrapList::InsertAt(std::int32_t at, std::vector<void*>& made) {
  const auto n = static_cast<std::int32_t>(made.size());
  if (n == 0) return;
  if (pendingFrom_ < at && at < pendingTo_) {  // inside the range: the rows hold their line unshifted
    for (void* row : made) {
      auto* r = static_cast<TateWrapIndex*>(row);
      r->Line = SatAdd(r->Line, -pendingDelta_);
    }
    rows_.InsertRange(at, made);
    pendingTo_ += n;
    return;
  }
  rows_.InsertRange(at, made);
  if (at <= pendingFrom_) {
    pendingFrom_ += n;
    pendingTo_ += n;
  }
}

void TateWrapList::Restart(std::int32_t lineCount) {
  Clear();
  lines_ = std::max(lineCount, 0);
}

void TateWrapList::Truncate(std::int32_t fromLine, std::int32_t lineCount) {
  fromLine = std::max(fromLine, 0);
  Erase(FirstRowOf(fromLine), rows_.Count());
  // Lowering wrapped_ is what makes Fill ask for these lines again; it must not rise here, since
  // lines beyond it have no rows yet.
  wrapped_ = std::min(wrapped_, fromLine);
  lines_ = std::max(lineCount, 0);
}

void TateWrapList::Fill(std::int32_t to) {
  std::vector<TRow> rows;
  const std::int32_t from = wrapped_;
  const std::int32_t next = fill_(from, std::min(to, lines_ - 1), rows);
  if (next <= from) {  // the text ends here
    // Bringing lines_ down to wrapped_ makes Complete() true, which ends the loops in EnsureRows
    // and EnsureLines.
    lines_ = from;
    return;
  }
  SetLineRows(from, next - 1, rows);
  wrapped_ = next;
}

void TateWrapList::EnsureRows(std::int32_t rows) const {
  auto* self = const_cast<TateWrapList*>(this);
  while (rows_.Count() < rows && !Complete())
    self->Fill(SatAdd(wrapped_, std::max(rows - rows_.Count(), kFillChunk) - 1));
}

void TateWrapList::EnsureLines(std::int32_t lines) const {
  if (Complete() || wrapped_ >= lines) return;
  auto* self = const_cast<TateWrapList*>(this);
  // A few lines more than asked, so that an edit at the last row in view finds its line wrapped.
  const std::int32_t to = SatAdd(std::max(lines, SatAdd(wrapped_, kFillChunk)), -1);
  while (!Complete() && wrapped_ <= std::min(to, lines_ - 1)) self->Fill(to);
}

TateWrapIndex* TateWrapList::GetRow(std::int32_t index) const {
  EnsureRows(SatAdd(index, 1));
  if (index >= 0 && index < rows_.Count()) Settle(index);
  return rows_.Row(index);
}

void TateWrapList::Clear() {
  rows_.ClearRows();
  wrapped_ = 0;
  pendingFrom_ = pendingTo_ = pendingDelta_ = 0;
}

std::int32_t TateWrapList::LowerBound(std::int32_t line, std::int32_t last) const {
  std::int32_t lo = 0, hi = rows_.Count();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int32_t midLine = LineAt(mid);
    if (midLine < line || (midLine == line && rows_.Row(mid)->Last < last)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::int32_t TateWrapList::FindRow(const TPoint& pos) const {
  EnsureLines(SatAdd(pos.Y, 1));
  // The row after the line's rows is wrapped too (a line may have none).
  if (!Complete() && FirstRowOf(SatAdd(pos.Y, 1)) >= rows_.Count()) EnsureRows(SatAdd(rows_.Count(), 1));
  // For rows with First 0, Last 10 and First 10, Last 20, X = 9 looks for Last >= 10 and finds the
  // first, X = 10 looks for 11 and finds the second. The cap stops the + 1 from overflowing: X =
  // MaxInt looks for MaxInt - 1, which Last = MaxInt still meets.
  const std::int32_t p = LowerBound(pos.Y, std::min(pos.X, MaxInt - 2) + 1);
  if (p < 0 || p >= rows_.Count()) return -1;
  const TateWrapIndex* r = rows_.Row(p);
  if (LineAt(p) == pos.Y) return p;
  return r->First <= pos.X && pos.X <= r->Last ? p : -1;
}

void TateWrapList::RealToWrap(const TPoint& pos, bool, TPoint& result) const {
  const std::int32_t y = std::max(pos.Y, 0);
  result = TPoint{pos.X, y};
  if (y >= lines_) EnsureAll();
  const std::int32_t i = FindRow(TPoint{pos.X, y});
  if (i >= 0) {
    result.Y = i;
    if (result.X != MaxInt) result.X -= rows_.Row(i)->First;
    return;
  }
  EnsureAll();  // the answer counts from the last row
  if (rows_.Count() > 0) {
    result.Y = SatAdd(y - LineAt(rows_.Count() - 1), rows_.Count() - 1);
  }
}

void TateWrapList::WrapToReal(const TPoint& pos, TPoint& result) const {
  const std::int32_t y = std::max(pos.Y, 0);
  result = TPoint{pos.X, y};
  EnsureRows(SatAdd(y, 1));
  if (y < rows_.Count()) {
    result.Y = LineAt(y);
    if (result.X != MaxInt) result.X = SatAdd(result.X, rows_.Row(y)->First);
  } else if (rows_.Count() > 0) {
    result.Y = SatAdd(LineAt(rows_.Count() - 1), y - rows_.Count() + 1);
  }
}

std::int32_t TateWrapList::FirstRowOf(std::int32_t line) const {
  std::int32_t lo = 0, hi = rows_.Count();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (LineAt(mid) < line) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void TateWrapList::LinesChanged(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta,
                                std::int32_t lineCount) {
  const std::int32_t end = SatAdd(lineCount, -delta);  // rows of lines from here on go
  const std::int32_t last = SatAdd(toLine, -delta);    // the last line of the changed range
  Erase(FirstRowOf(end), rows_.Count());
  // The changed range's rows, found while the list is still in order; the rows after it (and
  // before the tail) move by Delta.
  const std::int32_t after = last == MaxInt ? rows_.Count() : FirstRowOf(SatAdd(last, 1));
  const std::int32_t first = FirstRowOf(fromLine);
  Shift(after, delta);
  if (fromLine <= last && first < after) Erase(first, after);
  if (fill_) {
    // Fill starts at wrapped_, so lines of the changed range below it get their rows back through
    // SetLineRows or AddRow, not by a read.
    wrapped_ = std::clamp(SatAdd(wrapped_, delta), 0, std::max(lineCount, 0));
    lines_ = std::max(lineCount, 0);
  }
}

void TateWrapList::SetLineRows(std::int32_t fromLine, std::int32_t toLine, const std::vector<TRow>& rows) {
  const std::int32_t lo = FirstRowOf(fromLine);
  const std::int32_t hi = toLine == MaxInt ? rows_.Count() : FirstRowOf(SatAdd(toLine, 1));
  Erase(lo, hi);
  std::vector<void*> made;
  // With the room reserved, push_back does not have to allocate, so a row released from its
  // unique_ptr is not lost to an exception.
  made.reserve(rows.size());
  try {
    for (const TRow& r : rows) {
      auto row = std::make_unique<TateWrapIndex>();
      row->Line = r.line;
      row->Last = r.endArg == MaxInt ? MaxInt : r.endArg - 1;
      row->First = r.start;
      made.push_back(row.release());
    }
    InsertAt(lo, made);
  } catch (...) {
    for (void* row : made) delete static_cast<TateWrapIndex*>(row);
    throw;
  }
}

void TateWrapList::AddRow(std::int32_t line, std::int32_t endArg, std::int32_t start) {
  const std::int32_t last = endArg == MaxInt ? MaxInt : endArg - 1;
  const std::int32_t index = LowerBound(line, last);
  if (index < rows_.Count() && LineAt(index) == line && rows_.Row(index)->Last == last) {
    rows_.Row(index)->First = start;
    return;
  }
  auto row = std::make_unique<TateWrapIndex>();
  row->Line = line;
  row->Last = last;
  row->First = start;
  std::vector<void*> made{row.get()};
  InsertAt(index, made);
  // The unique_ptr lets go once the list holds the row; if InsertAt throws before that, it frees
  // the row.
  row.release();
}

}  // namespace pw::editor
