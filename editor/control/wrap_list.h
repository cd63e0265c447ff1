// The word-wrap row index: one entry per screen row, recording the text line the row shows and
// the columns of it that the row covers (First..Last), in order of line and then of Last. The
// row number of a row is its index. The editor control adds the rows its wrapping computes and
// converts every position between the text (column, line) and the screen (column in the row,
// row) through the index; lines after the last indexed line count one row each. X = MaxInt is
// the end of a line and passes both conversions unchanged. Lines inserted or removed move the
// later rows' lines by one pending shift over a range of rows, written into a row only when it is
// handed out (GetRow) or the range moves: an Enter in the middle of a long text costs a few rows,
// not one write per later row.
//
// Filled on demand: with a filler (SetFill) the index holds the rows of the lines
// 0..WrappedLines() - 1 of LineCount() only, and every read first wraps as many further lines as
// it needs (a row number: until that row is there; a line: up to that line; the count: all of
// them), in chunks of at least kFillChunk lines. So a read answers exactly what an index made
// whole at once answers, while opening a long text wraps only the rows in view. Without a filler
// the index is what its callers added. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editor/containers/ate_classes.h"
#include "editor/intf/ate_intf.h"

namespace pw::editor {

class TateWrapIndex : public TObject {
 public:
  std::int32_t Line = 0;
  std::int32_t Last = 0;  // the row's end argument minus 1; MaxInt stays MaxInt
  std::int32_t First = 0;
};

// Sorted by Line, then Last; owns its rows.
class TateWrapSortedList : public TateSortedList {
 public:
  TateWrapSortedList() = default;
  TateWrapSortedList(const TateWrapSortedList&) = delete;
  TateWrapSortedList& operator=(const TateWrapSortedList&) = delete;
  ~TateWrapSortedList() override { ClearRows(); }
  TateWrapIndex* Row(std::int32_t index) const { return static_cast<TateWrapIndex*>(Get(index)); }
  void ClearRows();

 protected:
  std::int32_t Compare(void* item1, void* item2) const override;
};

class TateWrapList : public TateWrapListIntf {
 public:
  void RealToWrap(const TPoint& pos, bool flag, TPoint& result) const override;
  void WrapToReal(const TPoint& pos, TPoint& result) const override;
  // The row at or after (Pos.Y, Pos.X + 1) in the order: its number when it shows line Pos.Y,
  // or when it shows another line with First <= Pos.X <= Last; otherwise -1.
  std::int32_t FindRow(const TPoint& pos) const override;
  // Raises EListError outside 0..count - 1. The row's Line is current until the next change.
  TateWrapIndex* GetRow(std::int32_t index) const override;
  void Clear() override;
  // A row of a line >= LineCount - Delta goes; else with Delta not 0 a row of a line > ToLine -
  // Delta moves by Delta; else a row of a line in FromLine .. ToLine - Delta goes. The rows are
  // found by binary search and removed at once; later rows move only when Delta is not 0, by the
  // pending shift.
  void LinesChanged(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta, std::int32_t lineCount) override;
  // A row of the same line and end as one already there takes its place.
  void AddRow(std::int32_t line, std::int32_t endArg, std::int32_t start) override;
  // A row as AddRow takes it: its line, end argument and start.
  struct TRow {
    std::int32_t line, endArg, start;
  };
  // The rows of the lines fromLine..toLine replaced by `rows` (of those lines, in order of line
  // and end) at once: one removal and one insertion, whatever the number of rows, so rewrapping
  // many lines costs one pass over the index instead of one per row.
  void SetLineRows(std::int32_t fromLine, std::int32_t toLine, const std::vector<TRow>& rows);
  // The number of rows: with a filler all lines are wrapped first.
  std::int32_t GetCount() const override {
    EnsureAll();
    return rows_.Count();
  }
  // The first row whose line is at least `line` (the count when none), by binary search over the
  // rows there are (nothing is wrapped).
  std::int32_t FirstRowOf(std::int32_t line) const;

  // The filler: puts the rows of the lines from..to (at most; in order of line and end) into
  // `rows` and answers the line after the last one it wrapped (from when the text ends before it).
  using TFill = std::function<std::int32_t(std::int32_t from, std::int32_t to, std::vector<TRow>& rows)>;
  static constexpr std::int32_t kFillChunk = 64;
  void SetFill(TFill fill) { fill_ = std::move(fill); }
  // Empties the index for a text of `lineCount` lines, none of them wrapped yet.
  void Restart(std::int32_t lineCount);
  // The rows of the lines from `fromLine` on go (they are wrapped again when read); the text now
  // has `lineCount` lines.
  void Truncate(std::int32_t fromLine, std::int32_t lineCount);
  std::int32_t WrappedLines() const { return fill_ ? wrapped_ : lines_; }
  std::int32_t LineCount() const { return lines_; }
  bool Complete() const { return !fill_ || wrapped_ >= lines_; }
  // The rows there are, nothing wrapped for it.
  std::int32_t IndexedCount() const { return rows_.Count(); }
  // Wraps lines until there are at least `rows` rows or every line is wrapped.
  void EnsureRows(std::int32_t rows) const;
  // Wraps the lines up to `lines` - 1 (all of them with MaxInt).
  void EnsureLines(std::int32_t lines) const;
  void EnsureAll() const { EnsureLines(MaxInt); }

 private:
  // The line of row `index` (the pending shift added).
  std::int32_t LineAt(std::int32_t index) const;
  // The first row at or after (line, last) in the order.
  std::int32_t LowerBound(std::int32_t line, std::int32_t last) const;
  // Writes the pending shift into row `index`, which leaves the pending range (from its nearer end).
  void Settle(std::int32_t index) const;
  // Moves the lines of the rows from..count - 1 by `delta`.
  void Shift(std::int32_t from, std::int32_t delta);
  // Frees and removes the rows from..to - 1; inserts rows (their lines final) at `at`.
  void Erase(std::int32_t from, std::int32_t to);
  void InsertAt(std::int32_t at, std::vector<void*>& made);

  // Wraps the lines wrapped_..to through the filler and appends their rows.
  void Fill(std::int32_t to);

  TateWrapSortedList rows_;
  TFill fill_;
  std::int32_t wrapped_ = 0, lines_ = 0;
  // The rows pendingFrom_..pendingTo_ - 1 hold their line minus pendingDelta_.
  mutable std::int32_t pendingFrom_ = 0, pendingTo_ = 0;
  std::int32_t pendingDelta_ = 0;
};

}  // namespace pw::editor
