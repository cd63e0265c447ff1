#include "editor/control/word_wrap.h"

#include <algorithm>

namespace pw::editor {

TateWordWrap::TateWordWrap(TateControlSite& site, TatePainter& painter, TateVisualProperties& visual)
    : site_(site), painter_(painter), visual_(visual) {
  rows_.SetFill([this](std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows) {
    return FillRows(from, to, rows);
  });
}

void TateWordWrap::Restart() {
  if (!CanWrap()) return;
  stale_ = false;
  // The logical line at the top stays at the top.
  TPoint top{0, 0};
  rows_.WrapToReal({0, view_ ? view_->StoredTopLine() : 0}, top);
  top.Y = std::clamp(top.Y, 0, std::max(site_.GetSource().Strings().GetCount() - 1, 0));
  rows_.Clear();
  RewrapLines(0, MaxInt, 0);
  TPoint row;
  rows_.RealToWrap({0, top.Y}, false, row);
  if (view_) view_->RowsRestarted(row.Y);
}

void TateWordWrap::RewrapAll() {
  rows_.Clear();
  RewrapLines(0, MaxInt, 0);
}

std::int32_t TateWordWrap::RowsUpTo(std::int32_t n) const {
  n = std::max(n, 0);
  Rows().EnsureRows(n);
  if (rows_.IndexedCount() >= n) return n;
  return std::min(DisplayRowCount(), n);  // every line is wrapped now
}

std::int32_t TateWordWrap::ClampRow(std::int32_t row, std::int32_t back) const {
  return std::clamp(row, 0, std::max(RowsUpTo(SatAdd(std::max(row, 0), back)) - back, 0));
}

std::int32_t TateWordWrap::KnownRowCount() const {
  const TateWrapList& w = Rows();
  if (w.Complete()) return DisplayRowCount();
  return SatAdd(w.IndexedCount(), w.LineCount() - w.WrappedLines());
}

std::int32_t TateWordWrap::DisplayRowCount() const {
  const std::int32_t lines = site_.GetSource().Strings().GetCount();
  const std::int32_t rows = Rows().GetCount();
  if (rows == 0) return lines;
  const std::int32_t last = Rows().GetRow(rows - 1)->Line;
  return rows + std::max(0, lines - last - 1);
}

std::int32_t TateWordWrap::WrapWidth() {
  auto& margin = visual_.RightMargin();
  if (margin.Visible()) return margin.Position();
  return site_.Control().ClientRect().Width() - painter_.GutterWidth() - 2;
}

std::int32_t TateWordWrap::FindWrapPos(const WideString& text, std::int32_t start, std::int32_t width) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t sum = 0, overflow = -1;
  for (std::int32_t p = std::max(start, 1); p <= length; ++p) {
    sum += painter_.CharWidthOf(text[static_cast<std::size_t>(p - 1)], fsBold);
    if (sum > width) {
      overflow = p;
      break;
    }
  }
  if (overflow < 0 || overflow <= 1) return MaxInt;
  auto& source = site_.GetSource();
  for (std::int32_t i = overflow; i >= start + 1; --i) {
    const char16_t c = text[static_cast<std::size_t>(i - 1)];
    if (source.IsBreakChar(c)) return i;
    if (i + 1 <= length && text[static_cast<std::size_t>(i)] == 1) return i;
  }
  // A row takes at least one character.
  return std::max(overflow, start + 1);
}

void TateWordWrap::WrapLine(std::int32_t line, std::vector<std::pair<std::int32_t, std::int32_t>>& rows,
                            std::int32_t width) {
  rows.clear();
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  if (visual_.Preferences().UseOutlining()) {
    if (TateCollapseBlock* b = strings.LineBlock(line); b->Level() >= 1) {
      const bool shown = b->StartLine() == line ? b->HeaderVisible() : b->ContentVisible();
      if (!shown) return;
    }
  }
  if (!visual_.RightMargin().WordWrap()) {
    rows.emplace_back(MaxInt, 0);
    return;
  }
  // A line without a tab is wrapped as it is, without a copy.
  const WideString& stored = strings.Get(line);
  WideString expanded;
  if (stored.find(u'\t') != WideString::npos) expanded = source.TabStops().ExpandTabs(stored);
  const WideString& text = expanded.empty() ? stored : expanded;
  if (text.empty()) {
    rows.emplace_back(MaxInt, 0);
    return;
  }
  std::int32_t p = 1, s = 0;
  while (static_cast<std::int32_t>(text.size()) >= p) {
    p = FindWrapPos(text, p, width);
    rows.emplace_back(p, s);
    if (p == MaxInt) break;
    s = p - 1;
  }
}

void TateWordWrap::WrapRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& all) {
  const std::int32_t width = WrapWidth();
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  for (std::int32_t y = from; y <= to; ++y) {
    WrapLine(y, rows, width);
    const std::size_t before = all.size();
    for (const auto& [end, start] : rows) {
      // A row of the same line and end as the one before takes its place (as AddRow does).
      if (all.size() > before && all.back().endArg == end) all.back().start = start;
      else all.push_back({y, end, start});
    }
  }
}

std::int32_t TateWordWrap::FillRows(std::int32_t from, std::int32_t to, std::vector<TateWrapList::TRow>& rows) {
  const auto& strings = site_.GetSource().Strings();
  to = std::min(to, strings.GetCount() - 1);
  if (!site_.Window() || from > to) return from;
  painter_.UpdateFont();
  WrapRows(from, to, rows);
  const std::int32_t width = WrapWidth();
  for (std::int32_t y = from; y <= to; ++y) tailEstimate_ -= EstimatedRows(strings, y, width);
  tailEstimate_ = std::max<std::int64_t>(tailEstimate_, 0);
  return to + 1;
}

std::int64_t TateWordWrap::EstimatedRows(const TateStrings& strings, std::int32_t line, std::int32_t width) {
  if (!visual_.RightMargin().WordWrap()) return 1;
  const std::int64_t pixels =
      std::int64_t{std::max(painter_.CharWidth(), 1)} * static_cast<std::int64_t>(strings.Get(line).size());
  return std::max<std::int64_t>((pixels + std::max(width, 1) - 1) / std::max(width, 1), 1);
}

void TateWordWrap::EstimateTail(std::int32_t from) {
  const auto& strings = site_.GetSource().Strings();
  const std::int32_t width = WrapWidth(), count = strings.GetCount();
  tailEstimate_ = 0;
  for (std::int32_t y = std::max(from, 0); y < count; ++y) tailEstimate_ += EstimatedRows(strings, y, width);
}

void TateWordWrap::RewrapLines(std::int32_t fromLine, std::int32_t toLine, std::int32_t delta) {
  if (!CanWrap()) return;
  // A stale index is started again, which covers these lines.
  if (stale_) {
    Restart();
    return;
  }
  const std::int32_t count = site_.GetSource().Strings().GetCount();
  knownLineCount_ = count;
  if (count == 0) {
    rows_.Restart(0);
    tailEstimate_ = 0;
    return;
  }
  painter_.UpdateFont();
  if (fromLine > toLine) std::swap(fromLine, toLine);
  fromLine = std::clamp(fromLine, 0, count - 1);
  toLine = std::clamp(toLine, 0, count - 1);
  // An empty index starts again: its lines are wrapped as they are read.
  if (rows_.IndexedCount() == 0) {
    ++passes_;
    rows_.Restart(count);
    EstimateTail(0);
    return;
  }
  // A change that reaches lines not wrapped yet: the rows from its first line go, and those lines
  // are wrapped when read.
  if (SatAdd(toLine, -delta) >= rows_.WrappedLines()) {
    rows_.Truncate(fromLine, count);
    EstimateTail(rows_.WrappedLines());
    return;
  }
  // The new rows of the lines fromLine..toLine, in order; `same` while every line keeps its
  // number of rows.
  std::vector<TateWrapList::TRow> all;
  WrapRows(fromLine, toLine, all);
  bool same = delta == 0;
  for (std::int32_t y = fromLine, r = 0; same && y <= toLine; ++y) {
    std::int32_t n = 0;
    for (; r < static_cast<std::int32_t>(all.size()) && all[static_cast<std::size_t>(r)].line == y; ++r) ++n;
    same = rows_.FirstRowOf(y + 1) - rows_.FirstRowOf(y) == n;
  }
  if (same) {
    // Every line keeps its number of rows: they are replaced in place.
    std::int32_t i = rows_.FirstRowOf(fromLine);
    for (const auto& r : all) {
      TateWrapIndex* row = rows_.GetRow(i++);
      row->First = r.start;
      row->Last = r.endArg == MaxInt ? MaxInt : r.endArg - 1;
    }
    return;
  }
  // Otherwise the range's rows go and the new ones come in at once (rows of lines moved by the
  // change follow first).
  rows_.LinesChanged(fromLine, toLine, delta, count);
  rows_.SetLineRows(fromLine, toLine, all);
}

}  // namespace pw::editor
