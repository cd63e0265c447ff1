// TatePaintPass: the editor control's painting pass. It fills the paint context (TateContext)
// for the painter row by row: the rows of the word-wrap index that meet the update region (whole
// rows, from a row's top; one row per line after the index's last row), each line expanded once
// however many rows it has; the lines up to the last one in view are scanned first. The outline
// tree is as wide as the deepest block among the lines shown in the whole client area, so a
// partial paint lays the gutter out as a full one. A disabled control shows its text greyed,
// without the caret line or the selection; an unfocused one hides its selection with
// HideSelection.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "editor/control/caret_selection.h"
#include "editor/control/control_site.h"
#include "editor/control/editor_view.h"
#include "editor/control/painter.h"
#include "editor/control/word_wrap.h"
#include "editor/properties/properties.h"

namespace pw::editor {

class TatePaintPass {
 public:
  TatePaintPass(TateControlSite& site, TatePainter& painter, TateContext& context, TateVisualProperties& visual,
                TateWordWrap& wrap, TateEditorView& view, TateCaretSelection& selection)
      : site_(site), painter_(painter), context_(context), visual_(visual), wrap_(wrap), view_(view),
        selection_(selection) {}
  TatePaintPass(const TatePaintPass&) = delete;
  TatePaintPass& operator=(const TatePaintPass&) = delete;

  // Paints the rows the canvas's clip meets (nothing while the control is not showing); true when
  // the paint made the gutter narrower or wider, which moves the text (and the caret with it).
  bool Paint(forms::TCanvas& canvas, bool hideSelection, IateLineNumberProvider* lineNumbers);
  // A new window's paint rectangle is its client area until its first paint.
  void WindowMade() { context_.PaintRect = site_.Control().ClientRect(); }
  // The lines of the first and last rows the last paint showed (-1: none).
  std::int32_t FirstPaintedLine() const { return firstPainted_; }
  std::int32_t LastPaintedLine() const { return lastPainted_; }

 private:
  TateControlSite& site_;
  TatePainter& painter_;
  TateContext& context_;
  TateVisualProperties& visual_;
  TateWordWrap& wrap_;
  TateEditorView& view_;
  TateCaretSelection& selection_;
  std::int32_t firstPainted_ = -1, lastPainted_ = -1;
};

}  // namespace pw::editor
