#include "editor/control/editor_paint.h"

#include <algorithm>

#include "editor/control/paint_driver.h"

namespace pw::editor {

bool TatePaintPass::Paint(forms::TCanvas& canvas, bool hideSelection, IateLineNumberProvider* lineNumbers) {
  firstPainted_ = lastPainted_ = -1;
  auto& control = site_.Control();
  if (!control.Showing()) return false;
  auto& source = site_.GetSource();
  auto& strings = source.Strings();
  TateContext& c = context_;
  const RECT client = control.ClientRect();
  const std::int32_t lineHeight = std::max(painter_.LineHeight(), 1);
  // Only the rows that meet the update region are painted (whole rows, from a row's top).
  RECT box = client;
  RECT clip;
  if (canvas.Handle() && GetClipBox(canvas.Handle(), clip) != 0)
    box = {client.left, std::max(client.top, clip.top), client.right, std::min(client.bottom, clip.bottom)};
  const std::int32_t top = std::max(box.top, 0) / lineHeight * lineHeight;
  const std::int32_t bottom =
      std::min<std::int64_t>(client.bottom, (std::int64_t{box.bottom} + lineHeight - 1) / lineHeight * lineHeight);
  c.PaintRect = {client.left, top, client.right, std::max(bottom, top)};
  c.LineCount = strings.GetCount();
  // Revisions: none while there are no lines or the text is read-only.
  const bool noRevisions = c.LineCount == 0 || source.GetReadOnly();
  c.ChangeTracking = noRevisions ? -1 : source.Revision();
  c.SavedStamp = noRevisions ? -1 : source.SavedRevision();
  c.LeftColumn = view_.LeftChar();
  c.CaretLine = selection_.Caret().Y;
  c.LineNumberProvider = lineNumbers;
  // The painter's range: the ends in order, their rows the display rows, their columns the
  // line's columns.
  {
    const TRect r = selection_.GetSelectionRect();
    TPoint a, b;
    wrap_.Rows().RealToWrap({r.Left, r.Top}, false, a);
    wrap_.Rows().RealToWrap({r.Right, r.Bottom}, false, b);
    c.Selection = {r.Left, a.Y, r.Right, b.Y};
  }
  c.SelectionMode = hideSelection && !control.Focused() ? 0 : selection_.SelectionMode();
  c.Inactive = !control.Focused();
  // A disabled control shows its text greyed, without the caret line or the selection.
  c.Disabled = !control.Enabled();
  if (c.Disabled) {
    c.SelectionMode = 0;
    c.CaretLine = -1;
  }
  c.BackColor = visual_.BackGround().StartColor();
  painter_.UpdateFont();
  // The rows in view are wrapped (the rest of the text waits until it is read).
  const std::int32_t rows = wrap_.RowsUpTo(SatAdd(view_.StoredTopLine(), client.bottom / lineHeight + 1));
  const bool marks = visual_.Preferences().PaintFormattingMarks();
  // Rows are scanned up to the last line in view, the state carried from the text's start. The
  // outline tree is as wide as the deepest block of the lines in view (of the whole client
  // area, so that a partial paint lays the gutter out the same).
  const std::int32_t originBefore = painter_.TextOrigin();
  c.OutlineDepth = 0;
  if (rows > 0) {
    TPoint lastLine;
    const std::int32_t lastRow = std::min(view_.StoredTopLine() + client.bottom / lineHeight, rows - 1);
    wrap_.Rows().WrapToReal({0, lastRow}, lastLine);
    source.ScanRows(0, lastLine.Y, false);
    if (visual_.Preferences().UseOutlining() && strings.RootBlock()->Children() &&
        strings.RootBlock()->Children()->GetCount() > 0)
      for (std::int32_t row = view_.StoredTopLine(); row <= lastRow; ++row) {
        TPoint line;
        wrap_.Rows().WrapToReal({0, row}, line);
        if (!strings.IsValidLine(line.Y)) break;
        if (TateCollapseBlock* b = strings.GetRow(line.Y)->GetBlock())
          c.OutlineDepth = std::max(c.OutlineDepth, b->Level());
      }
  }
  firstPainted_ = lastPainted_ = -1;
  painter_.BeginPaint(site_.Highlighter());
  painter_.PaintBackground();
  // Each line is expanded once per paint, whatever the number of its rows.
  std::int32_t expandedLine = -1;
  WideString display;
  TateWrapList& index = wrap_.Rows();
  const std::int32_t indexed = index.IndexedCount();
  for (std::int32_t row = view_.StoredTopLine() + top / lineHeight, y = top; row < rows && y < c.PaintRect.bottom;
       ++row, y += lineHeight) {
    std::int32_t line = 0, first = 0, last = MaxInt;
    if (row < indexed) {
      const TateWrapIndex* e = index.GetRow(row);
      line = e->Line;
      first = e->First;
      last = e->Last;
    } else {
      TPoint real;
      wrap_.Rows().WrapToReal({0, row}, real);
      line = real.Y;
    }
    if (!strings.IsValidLine(line)) break;
    if (line != expandedLine) {
      expandedLine = line;
      c.SourceText = source.TabStops().ExpandTabs(strings.Get(line));
      display = marks ? MarkedText(source, line, c.SourceText) : c.SourceText;
    }
    c.Line = line;
    c.IsWrapLine = first != 0;
    c.FirstChar = first + 1;
    c.HasLineEnd = last > 2147483644;
    const auto from =
        static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(display.size())));
    const std::size_t count = c.HasLineEnd ? WideString::npos : static_cast<std::size_t>(std::max(last - first, 0));
    c.Text = display.substr(from, count);
    c.RowIndex = row;
    c.Row = strings.GetRow(line);
    painter_.PaintRow();
    if (firstPainted_ < 0) firstPainted_ = line;
    lastPainted_ = line;
  }
  painter_.EndPaint();
  return painter_.TextOrigin() != originBefore;
}

}  // namespace pw::editor
