#include "editor/control/editor_view.h"

#include <algorithm>
#include <utility>

#include "platform/ui/message_layer.h"

namespace pw::editor {

namespace view_steps {

// Lines not wrapped yet, at most this many of at most this many characters together, are wrapped
// for the scroll bar (a longer rest is estimated).
constexpr std::int32_t kExactRestLines = 4096;
constexpr std::int64_t kExactRestChars = 1 << 16;

// Where a scroll bar's CODE moves the first row or column shown, from Current: a line or a page
// (Page) either way, to the thumb (Pos; while it is dragged only when Track), or to either end
// (Last(), asked only for the far end: it may read the whole text). The codes of both bars are the
// same numbers.
template <class LastFn>
std::int32_t ScrollTarget(std::int32_t code, std::int32_t current, std::int32_t page, std::int32_t pos, bool track,
                          LastFn last) {
  switch (code) {
    case SB_LINEUP: return current - 1;
    case SB_LINEDOWN: return current + 1;
    case SB_PAGEUP: return current - page;
    case SB_PAGEDOWN: return current + page;
    case SB_THUMBPOSITION: return pos;
    case SB_THUMBTRACK: return track ? pos : current;
    case SB_TOP: return 0;
    case SB_BOTTOM: return last();
    default: return current;
  }
}

}  // namespace view_steps

TateEditorView::TateEditorView(TateControlSite& site, TatePainter& painter, TateVisualProperties& visual,
                               TateWordWrap& wrap)
    : site_(site), painter_(painter), visual_(visual), wrap_(wrap) {
  wrap_.SetView(this);
}

void TateEditorView::RowsRestarted(std::int32_t row) {
  topLine_ = wrap_.ClampRow(row, 1);
  if (scrollBarsPending_) {
    scrollBarsPending_ = false;
    UpdateScrollBars();
  }
}

// ---- Rows and columns in view -------------------------------------------------------------------

std::int32_t TateEditorView::VisibleRows() {
  const std::int32_t h = painter_.LineHeight();
  const RECT c = site_.Control().ClientRect();
  return h > 0 ? std::max(c.Height() / h, 1) : 1;
}

std::int32_t TateEditorView::VisibleColumns() {
  const std::int32_t w = painter_.CharWidth();
  const RECT c = site_.Control().ClientRect();
  return w > 0 ? std::max((c.Width() - painter_.GutterWidth()) / w, 1) : 1;
}

void TateEditorView::SetTopLine(std::int32_t row) {
  row = wrap_.ClampRow(row, VisibleRows() - 1);
  if (row != topLine_) {
    topLine_ = row;
    if (TopLineMoved) TopLineMoved();
  }
  Repaint();
  UpdateScrollBars();
}

void TateEditorView::SetLeftChar(std::int32_t column) {
  if (column == leftChar_) return;
  leftChar_ = std::clamp(column, 0, GetMaxLeftChar());
  if (LeftCharMoved) LeftCharMoved();
  Repaint();
  UpdateScrollBars();
}

std::int32_t TateEditorView::GetBottomLine() {
  const std::int32_t lines = site_.GetSource().Strings().GetCount();
  if (lines == 0 || wrap_.RowsUpTo(1) == 0) return 0;
  const std::int32_t row = wrap_.ClampRow(topLine_ + VisibleRows(), 1);
  TPoint real;
  wrap_.Rows().WrapToReal({0, row}, real);
  return std::clamp(real.Y, 0, lines - 1);
}

std::int32_t TateEditorView::GetMaxLeftChar() {
  auto& source = site_.GetSource();
  const std::int32_t lines = source.Strings().GetCount();
  if (lines == 0) return kMinMaxLeftChar;
  TPoint top;
  wrap_.Rows().WrapToReal({0, wrap_.ClampRow(topLine_, 1)}, top);
  const std::int32_t first = std::clamp(top.Y, 0, lines - 1), last = GetBottomLine();
  std::int32_t widest = kMinMaxLeftChar;
  for (std::int32_t y = first; y <= last; ++y) widest = std::max(widest, source.LineWidth(y));
  return widest;
}

std::int32_t TateEditorView::FirstVisibleLine() const {
  TPoint real;
  wrap_.Rows().WrapToReal({0, topLine_}, real);
  return real.Y;
}

// ---- Scrolling ----------------------------------------------------------------------------------

void TateEditorView::MouseWheel(std::int32_t delta) {
  std::int32_t remainder = wheelDelta_ + delta;
  const std::int32_t notches = remainder / 120;
  if (notches != 0) {
    unsigned step = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &step, 0);
    SetTopLine(topLine_ - static_cast<std::int32_t>(std::max(step, 1u)) * notches);
    remainder -= notches * 120;
    wheelDelta_ = static_cast<std::int16_t>(remainder);
    DoScroll(true, SB_THUMBPOSITION);
    return;
  }
  wheelDelta_ = static_cast<std::int16_t>(remainder);
}

void TateEditorView::Scroll(bool vertical, std::int32_t code, std::int32_t pos) {
  if (scrollUpdating_ || code == SB_ENDSCROLL) return;
  if (vertical) {
    const std::int32_t row = view_steps::ScrollTarget(code, topLine_, VisibleRows(), pos, site_.Options() & 8,
                                                      [&] { return wrap_.MaxTopLine(); });
    // Stored without the setter's own reactions; clamped so that no row above the text shows.
    topLine_ = wrap_.ClampRow(row, 1);
    Repaint();
    UpdateScrollBars();
    DoScroll(true, code);
    return;
  }
  const std::int32_t page = VisibleColumns();
  const std::int32_t column = view_steps::ScrollTarget(code, leftChar_, page, pos, site_.Options() & 8,
                                                       [&] { return std::max(GetMaxLeftChar() - page, 0); });
  SetLeftChar(std::max(column, 0));
  DoScroll(false, code);
}

void TateEditorView::ScrollBy(std::int32_t columns, std::int32_t rows) {
  topLine_ = wrap_.ClampRow(topLine_ + rows, 1);
  leftChar_ = std::max(leftChar_ + columns, 0);
  Repaint();
  UpdateScrollBars();
}

void TateEditorView::MakeVisible(const TPoint& pos) {
  if (!site_.Window()) return;
  TPoint row;
  wrap_.Rows().RealToWrap(pos, false, row);
  const std::int32_t rows = VisibleRows(), columns = VisibleColumns();
  if (row.Y < topLine_) SetTopLine(row.Y);
  else if (row.Y >= topLine_ + rows) SetTopLine(row.Y - rows + 1);
  // Past the right edge the view moves a quarter of its width further than it must, so typing
  // at the edge scrolls (and repaints the whole view) once every few characters, not at each.
  if (pos.X < leftChar_) SetLeftChar(pos.X);
  else if (pos.X >= leftChar_ + columns) SetLeftChar(pos.X - columns + 1 + columns / 4);
}

// ---- Scroll bars --------------------------------------------------------------------------------

void TateEditorView::SetScrollBars(std::uint8_t value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  UpdateScrollBars();
}

void TateEditorView::SetHideScrollBars(bool value) {
  if (value == hideScrollBars_) return;
  hideScrollBars_ = value;
  UpdateScrollBars();
}

std::int32_t TateEditorView::GetScrollPos(int bar) {
  const HWND window = site_.Window();
  return window ? ::pw::GetScrollPos(window, bar) : 0;
}

void TateEditorView::UpdateScrollBars() {
  using namespace view_steps;
  const HWND window = site_.Window();
  if (!window || updateCount_ > 0) return;
  // A stale word-wrap index is not made for the bars (a pass over the whole text): they follow
  // when it is made. Without word wrap the index is one row a line, made at once.
  if (wrap_.Stale() && site_.Control().Visible() && visual_.RightMargin().WordWrap()) {
    scrollBarsPending_ = true;
    return;
  }
  ++ScrollBarUpdates;
  SCROLLINFO v, h;
  v.fMask = h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  v.nPos = topLine_;
  if (scrollBars_ == 2 || scrollBars_ == 3) {
    const std::int32_t page = VisibleRows();
    // A short rest is wrapped; a long one is estimated.
    TateWrapList& rows = wrap_.Rows();
    if (!rows.Complete()) {
      std::int64_t rest = 0;
      const auto& strings = site_.GetSource().Strings();
      const std::int32_t from = rows.WrappedLines();
      if (strings.GetCount() - from > kExactRestLines) rest = kExactRestChars + 1;
      for (std::int32_t y = from; y < strings.GetCount() && rest <= kExactRestChars; ++y)
        rest += static_cast<std::int64_t>(strings.Get(y).size());
      if (rest <= kExactRestChars) rows.EnsureAll();
    }
    if (rows.Complete()) {
      v.nMax = wrap_.MaxTopLine();
    } else {
      const std::int64_t count = rows.IndexedCount() + std::max<std::int64_t>(wrap_.TailEstimate(), 1);
      v.nMax = static_cast<std::int32_t>(std::clamp<std::int64_t>(count - 1, topLine_, MaxInt));
    }
    v.nPage = static_cast<unsigned>(page);
    if (hideScrollBars_ && v.nMax < page) v.nPage = static_cast<unsigned>(-1);
  } else {
    v.nMax = -1;
    v.nPage = static_cast<unsigned>(-1);
  }
  h.nPos = leftChar_;
  if (scrollBars_ == 1 || scrollBars_ == 3) {
    std::int32_t max = GetMaxLeftChar();
    std::int32_t page = VisibleColumns();
    if (hideScrollBars_) {
      if (visual_.RightMargin().WordWrap()) {
        const RECT c = site_.Control().ClientRect();
        const std::int32_t margin = visual_.RightMargin().Position();
        if (visual_.RightMargin().Visible() && c.Width() < margin) {
          max = margin;
          page = c.Width();
        } else {
          max = 0;
          page = -1;
        }
      } else if (max < page) {
        page = -1;
      }
    }
    h.nMax = max;
    h.nPage = static_cast<unsigned>(page);
  } else {
    h.nMax = -1;
    h.nPage = static_cast<unsigned>(-1);
  }
  scrollUpdating_ = true;
  const bool flat = FlatScrollBarsInitialized(window);
  for (auto [bar, info] : {std::pair{SB_VERT, &v}, std::pair{SB_HORZ, &h}}) {
    if (flat) FlatSB_SetScrollInfo(window, bar, info, true);
    else SetScrollInfo(window, bar, info, true);
  }
  scrollUpdating_ = false;
}

// ---- Positions and points -----------------------------------------------------------------------

std::int64_t TateEditorView::LayoutX(std::int32_t line, std::int32_t column) {
  const std::int64_t cw = painter_.CharWidth();
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  if (!strings.IsValidLine(line) || column <= 0) return std::int64_t{column} * cw;
  // The line's table of character offsets, laid out as the painter lays it out for drawing.
  TateHLRow* row = strings.GetRow(line);
  const WideString text = source.TabStops().ExpandTabs(strings.Get(line));
  const auto n = static_cast<std::int32_t>(text.size());
  if (row->GetNeedsLayout() || row->GetCount() <= n) {
    painter_.UpdateFont();
    if (row->GetCount() <= n) row->NeedsLayout = true;  // its scan state stays
    TateHighLighter* highlighter = site_.Highlighter();
    LayoutLine(*row, text, painter_.FontManager(), highlighter ? &highlighter->GetStyles() : nullptr);
  }
  // Past the line's end the columns go on at the average character width.
  if (column <= n) return row->Entries[static_cast<std::size_t>(column)].X;
  return std::int64_t{row->Entries[static_cast<std::size_t>(n)].X} + (std::int64_t{column} - n) * cw;
}

POINT TateEditorView::TextToClient(const TPoint& pos) {
  TPoint row;
  wrap_.Rows().RealToWrap(pos, false, row);
  // x from the line's offsets, counted from the row's first character; columns scrolled off to
  // the left are left of the text area.
  const std::int64_t x = std::int64_t{painter_.TextLeft()} - painter_.ColumnsToPixels(leftChar_) +
                         LayoutX(pos.Y, pos.X) - LayoutX(pos.Y, pos.X - row.X);
  return {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
          (row.Y - topLine_) * painter_.LineHeight()};
}

TPoint TateEditorView::ClientToText(const POINT& point) {
  auto& source = site_.GetSource();
  const auto& strings = source.Strings();
  const std::int32_t cw = std::max(painter_.CharWidth(), 1), lh = std::max(painter_.LineHeight(), 1);
  const std::int32_t row = wrap_.ClampRow(topLine_ + point.y / lh, 1);
  TPoint start;
  wrap_.Rows().WrapToReal({0, row}, start);
  const std::int32_t line = std::clamp(start.Y, 0, std::max(strings.GetCount() - 1, 0));
  // The column whose boundary lies nearest the point, from the line's offsets.
  const std::int64_t base = LayoutX(line, start.X);
  const std::int64_t rel = std::int64_t{point.x} - painter_.TextLeft() + painter_.ColumnsToPixels(leftChar_) + base;
  std::int32_t column = start.X;
  const std::int32_t n = strings.IsValidLine(line) ? source.LineWidth(line) : 0;
  if (rel >= LayoutX(line, std::max(n, start.X))) {
    const std::int32_t from = std::max(n, start.X);
    column = from + static_cast<std::int32_t>(std::max<std::int64_t>((rel - LayoutX(line, from) + cw / 2) / cw, 0));
  } else {
    std::int32_t lo = start.X, hi = n;  // the answer lies in [lo, hi]
    while (lo < hi) {
      const std::int32_t mid = lo + (hi - lo) / 2;
      if ((LayoutX(line, mid) + LayoutX(line, mid + 1)) / 2 < rel) lo = mid + 1;
      else hi = mid;
    }
    column = lo;
  }
  TPoint real;
  wrap_.Rows().WrapToReal({std::max(column - start.X, 0), row}, real);
  real.Y = std::clamp(real.Y, 0, std::max(strings.GetCount() - 1, 0));
  return WholeCharacter(source, real, false);
}

// ---- Repaints and rows --------------------------------------------------------------------------

void TateEditorView::Repaint() {
  ++Repaints;
  if (const HWND window = site_.Window()) InvalidateRect(window, nullptr, false);
}

void TateEditorView::RepaintLines(std::int32_t from, std::int32_t to) {
  const HWND window = site_.Window();
  if (!window) return;
  if (from > to) std::swap(from, to);
  ++Repaints;
  TPoint first, next;
  wrap_.Rows().RealToWrap({0, std::max(from, 0)}, false, first);
  wrap_.Rows().RealToWrap({0, SatAdd(std::max(to, 0), 1)}, false, next);
  const std::int32_t lineHeight = std::max(painter_.LineHeight(), 1);
  RECT client;
  GetClientRect(window, client);
  const std::int64_t top = std::int64_t{first.Y - topLine_} * lineHeight;
  const std::int64_t bottom = std::int64_t{std::max(next.Y, first.Y + 1) - topLine_} * lineHeight;
  if (bottom <= 0 || top >= client.bottom) return;
  RECT rows{0, static_cast<std::int32_t>(std::max<std::int64_t>(top, 0)), client.right,
            static_cast<std::int32_t>(std::min<std::int64_t>(bottom, client.bottom))};
  InvalidateRect(window, &rows, false);
}

void TateEditorView::ScanVisibleLines() {
  auto& source = site_.GetSource();
  if (!site_.Window() || source.Strings().GetCount() == 0) return;
  TPoint top;
  wrap_.Rows().WrapToReal({0, wrap_.ClampRow(topLine_, 1)}, top);
  source.ScanRows(top.Y, top.Y + VisibleRows() + 105, false);
}

void TateEditorView::ReadRowsAgain() {
  wrap_.RewrapAll();
  topLine_ = wrap_.ClampRow(topLine_, 1);
  Repaint();
  UpdateScrollBars();
}

void TateEditorView::RowsChanged(bool sameLines, std::int32_t from, std::int32_t to, std::int32_t rowsBefore) {
  const std::int32_t top = topLine_;
  topLine_ = wrap_.ClampRow(topLine_, 1);
  // Changed text of the same lines repaints their rows; anything else the whole view.
  if (sameLines && top == topLine_ && from <= to && to < MaxInt && rowsBefore == wrap_.KnownRowCount())
    RepaintLines(from, to);
  else Repaint();
}

void TateEditorView::PropertiesChanged() {
  auto& margin = visual_.RightMargin();
  auto& preferences = visual_.Preferences();
  const bool layout = margin.Modified || preferences.Modified;
  margin.ResetModified();
  preferences.ResetModified();
  if (layout) wrap_.MarkStale();
  Repaint();
  UpdateScrollBars();
}

}  // namespace pw::editor
