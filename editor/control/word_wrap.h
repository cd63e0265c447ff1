// TateWordWrap: the editor control's word wrap, its use of the row index (TateWrapList): which
// rows the text has and when lines are wrapped.
//
// Display rows come from the index: lines after its last indexed line count one row each. With
// word wrap off a shown line has one row; on, a line breaks where its characters (measured
// bold) pass the width W: the right margin's position while the margin shows, else the client
// width minus the gutter minus 2. Lines hidden in a collapsed block get no row.
//
// The index wraps lines when they are read (the rows in view, and what a scroll, a caret move or
// a position asks for; its filler is FillRows), so opening a long text wraps the rows shown;
// every answer is the one a whole wrap gives, except the estimate of the rows not wrapped yet
// (TailEstimate: each line ceil(length x character width / W)), which the vertical scroll bar's
// range takes. A change of the width, the font or the layout settings only marks the index stale
// (MarkStale): the next read (Rows(), and through it every row count and position conversion),
// or the next rewrap of changed lines, starts it again at the width of that moment and keeps the
// line at the view's top row there (TateTopRowKeeper). So the size changes of a form being laid
// out cost nothing each; Passes() counts the starts. Without a visible window nothing is
// wrapped: the index stays stale until there is one.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "editor/control/control_site.h"
#include "editor/control/painter.h"
#include "editor/control/wrap_list.h"
#include "editor/properties/properties.h"

namespace pw::editor {

// The view over the rows: a start of the index keeps the line at its top row there.
class TateTopRowKeeper {
 public:
  virtual ~TateTopRowKeeper() = default;
  // The top row as stored (the index is not made for it).
  virtual std::int32_t StoredTopLine() const = 0;
  // The index was started again; `row` is the row of the line that was at the top.
  virtual void RowsRestarted(std::int32_t row) = 0;
};

class TateWordWrap {
 public:
  TateWordWrap(TateControlSite& site, TatePainter& painter, TateVisualProperties& visual);
  TateWordWrap(const TateWordWrap&) = delete;
  TateWordWrap& operator=(const TateWordWrap&) = delete;
  // The view whose top line a start keeps (not owned).
  void SetView(TateTopRowKeeper* view) { view_ = view; }

  // The index, started again first when it is stale.
  TateWrapList& Rows() const {
    if (stale_) const_cast<TateWordWrap*>(this)->Restart();
    return const_cast<TateWrapList&>(rows_);
  }
  bool Stale() const { return stale_; }
  // The width, the font or the layout settings changed: the next read starts the index again.
  void MarkStale() { stale_ = true; }
  // The rows go; the next read makes them at the width there is then (a window was made).
  void RestartLater() {
    rows_.Clear();
    stale_ = true;
  }
  // The rows of every line again.
  void RewrapAll();
  // The rows of the lines fromLine .. toLine again, `delta` the change of the line count (only
  // with a window, while the control is visible).
  void RewrapLines(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta);
  // Where the row that begins at 1-based position `start` of the expanded line ends: MaxInt when
  // the rest fits; else the position of the last delimiter (or of the character before a code
  // 1) after `start`, else the position of the character that overflows; at least start + 1.
  std::int32_t FindWrapPos(const WideString& text, std::int32_t start) { return FindWrapPos(text, start, WrapWidth()); }
  std::int32_t FindWrapPos(const WideString& text, std::int32_t start, std::int32_t width);
  std::int32_t WrapWidth();

  // Display rows of the text (one per line after the index's last row): every line wrapped.
  std::int32_t DisplayRowCount() const;
  std::int32_t MaxTopLine() const { return std::max(DisplayRowCount() - 1, 0); }
  // min(DisplayRowCount(), n), wrapping only as far as that needs.
  std::int32_t RowsUpTo(std::int32_t n) const;
  // std::clamp(row, 0, max(DisplayRowCount() - back, 0)), wrapping only as far as that needs.
  std::int32_t ClampRow(std::int32_t row, std::int32_t back) const;
  // DisplayRowCount() as far as the index knows it, nothing wrapped for it (the lines not wrapped
  // yet one row each).
  std::int32_t KnownRowCount() const;
  // The line count the last rewrap saw.
  std::int32_t KnownLineCount() const { return knownLineCount_; }
  // The estimated rows of the lines the index has not wrapped yet.
  std::int64_t TailEstimate() const { return tailEstimate_; }
  // The starts of the index over the whole text (for tests).
  std::int32_t Passes() const { return passes_; }

 private:
  // Wraps the whole text again at the current width, the line at the top kept at the top
  // (nothing without a visible window: the index stays stale until there is one).
  void Restart();
  // The rows of one line as (end argument, start) pairs; none for a hidden line.
  void WrapLine(std::int32_t line, std::vector<std::pair<std::int32_t, std::int32_t>>& rows, std::int32_t width);
  // The rows of the lines from..to in the index's order.
  void WrapRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& all);
  // The index's filler: the rows of the lines from..to that the text has; the line after them.
  std::int32_t FillRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows);
  // The estimated rows of a line not wrapped yet, and of the lines from..count - 1.
  std::int64_t EstimatedRows(const TateStrings& strings, std::int32_t line, std::int32_t width);
  void EstimateTail(std::int32_t from);
  bool CanWrap() { return site_.Window() && site_.Control().Visible(); }

  TateControlSite& site_;
  TatePainter& painter_;
  TateVisualProperties& visual_;
  TateTopRowKeeper* view_ = nullptr;
  TateWrapList rows_;
  std::int64_t tailEstimate_ = 0;
  bool stale_ = false;
  std::int32_t knownLineCount_ = 0;
  std::int32_t passes_ = 0;
};

}  // namespace pw::editor
