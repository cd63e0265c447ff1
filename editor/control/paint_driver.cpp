/*
 * Turns the editor's view settings into one paint pass. Paint copies the view into the context,
 * works out which lines are shown, then hands the painter one row at a time between BeginPaint and
 * EndPaint. The painter works from that same context, so a field has to be set before the painter
 * call that reads it. Collapsed blocks make lines and display rows differ, and the helpers
 * translate between them.
 */
#include "editor/control/paint_driver.h"

#include <algorithm>

#include "editor/highlight/factory.h"
#include "editor/highlight/schemes.h"
#include "editor/text/text_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

TatePaintDriver::TatePaintDriver(TateEditorSource& source, TateHighLighter* highlighter,
                                 TateVisualProperties& properties, forms::TCanvas* canvas)
    : source_(source), highlighter_(highlighter), props_(properties),
      painter_(std::make_unique<TatePainter>(canvas, properties, context_, nullptr)) {}

bool TatePaintDriver::LineShown(std::int32_t line) {
  TateCollapseBlock* b = source_.Strings().GetRow(line)->GetBlock();
  // A line in no block, or in one below level 1, is shown. A block's first line follows its header
  // and the others its content, so collapsing a block leaves its first line in view.
  if (!b || b->Level() < 1) return true;
  return b->StartLine() == line ? b->HeaderVisible() : b->ContentVisible();
}

std::int32_t TatePaintDriver::DisplayRow(std::int32_t line) {
  auto& strings = source_.Strings();
  TateBlocks* blocks = strings.RootBlock()->Children();
  if (!blocks || blocks->GetCount() == 0) return line;
  std::int32_t row = 0;
  for (std::int32_t y = 0; y < line; ++y)
    if (LineShown(y)) ++row;
  return row;
}

std::vector<std::int32_t> TatePaintDriver::ShownLines(std::int32_t top, std::int32_t height) {
  std::vector<std::int32_t> lines;
  const std::int32_t rowHeight = std::max(painter_->LineHeight(), 1);
  const std::int32_t count = source_.Strings().GetCount();
  // Stops once the height is covered, so the last row may be cut off: 50 pixels at 16 a row give
  // four lines.
  for (std::int32_t y = std::max(top, 0), filled = 0; y < count && filled < height; ++y) {
    if (!LineShown(y)) continue;
    lines.push_back(y);
    filled += rowHeight;
  }
  return lines;
}

WideString MarkedText(TateEditorSource& source, std::int32_t line, const WideString& expanded) {
  // A tab of W cells shows the tab mark in cell max(W / 2 - 1, 0) (a tab of one to three cells in
  // its first, of four in its second), its other cells stay blank; a space shows its mark.
  WideString shown = expanded;
  const WideString& text = source.Strings().Get(line);
  std::int32_t column = 0;
  for (char16_t c : text) {
    // The next stop is forced past the current column, so a tab takes at least one cell.
    const std::int32_t next = c == u'\t' ? std::max(source.TabStops().NextTabStop(column), column + 1) : column + 1;
    if (static_cast<std::size_t>(column) < shown.size()) {
      if (c == u'\t') {
        const auto at = static_cast<std::size_t>(column + std::max((next - column) / 2 - 1, 0));
        if (at < shown.size()) shown[at] = kTabMark;
      } else if (c == u' ') shown[static_cast<std::size_t>(column)] = kSpaceMark;
    }
    column = next;
  }
  shown += kLineEndMark;
  return shown;
}

WideString TatePaintDriver::DisplayText(std::int32_t line, const WideString& expanded) const {
  if (!props_.Preferences().PaintFormattingMarks()) return expanded;
  return MarkedText(source_, line, expanded);
}

void TatePaintDriver::Paint(const RECT& paintRect) {
  auto& strings = source_.Strings();
  TateContext& c = context_;
  c.PaintRect = paintRect;
  c.LineCount = strings.GetCount();
  c.LeftColumn = LeftColumn;
  c.CaretLine = CaretLine;
  c.Selection = Selection;
  c.SelectionMode = SelectionMode;
  c.Inactive = Inactive;
  c.BackColor = props_.BackGround().StartColor();
  c.ChangeTracking = ChangeTracking;
  c.SavedStamp = SavedStamp;
  // The line height is the font's: the font manager takes the canvas's font before the rows
  // that fit are counted.
  painter_->UpdateFont();
  const std::vector<std::int32_t> lines = ShownLines(TopLine, paintRect.bottom - paintRect.top);
  // The gutter's width depends on the outline depth, so this comes before BeginPaint. Only shown
  // lines count, so the depth can change as the view scrolls.
  std::int32_t depth = 0;
  for (std::int32_t y : lines)
    if (TateCollapseBlock* b = strings.GetRow(y)->GetBlock()) depth = std::max(depth, b->Level());
  c.OutlineDepth = depth;
  painter_->BeginPaint(highlighter_);
  painter_->PaintBackground();
  std::int32_t row = lines.empty() ? 0 : DisplayRow(lines.front());
  for (std::int32_t y : lines) {
    c.Line = y;
    c.IsWrapLine = false;
    c.FirstChar = 1;
    c.HasLineEnd = true;
    c.SourceText = source_.TabStops().ExpandTabs(strings.Get(y));
    // SourceText stays free of marks because the painter measures it and looks for blanks in it.
    c.Text = DisplayText(y, c.SourceText);
    c.RowIndex = row++;
    c.Row = strings.GetRow(y);
    painter_->PaintRow();
  }
  painter_->EndPaint();
  first_ = lines.empty() ? -1 : lines.front();
  last_ = lines.empty() ? -1 : lines.back();
}

}  // namespace pw::editor
