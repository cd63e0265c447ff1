// A plain paint driver: fills the painter's context one row per shown line from a top line, as
// the control's painting pass does (lines inside a collapsed block are not shown; nothing
// wraps), and drives BeginPaint, PaintBackground, PaintRow and EndPaint. Kept for tests and as
// the benchmark's painter path. Display rows count the shown lines from the first line, so the
// selection's rows are display rows (the lines themselves while nothing is collapsed).
//
// The settings and result of rendering a file as the editor control shows it
// (RenderEditorFile, editor_query.h).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "editor/control/painter.h"
#include "editor/source/editor_source.h"
#include "graphics/bitmap.h"

namespace pw::editor {

// The editor a source serves without a control: it keeps the caret and shows the highlighter it
// is given.
class TateHeadlessEditor : public TateSourceEditor {
 public:
  explicit TateHeadlessEditor(TateHighLighterIntf* highlighter) : highlighter_(highlighter) {}
  TPoint GetCaret() const override { return caret_; }
  void SetCaret(const TPoint& p) override { caret_ = p; }
  TPoint GetRememberedCaret() const override { return remembered_; }
  void SetRememberedCaret(const TPoint& p) override { remembered_ = p; }
  void AdjustPositions(const TPoint&, std::int32_t, std::int32_t) override {}
  void BlocksChanged() override {}
  void SetSelection(std::uint8_t, const TRect&) override {}
  void SetLineMarker(std::int32_t, bool) override {}
  void SetLineMarkerKind(std::int32_t, std::int32_t) override {}
  bool WindowExists() const override { return true; }
  TateHighLighterIntf* GetHighlighter() const override { return highlighter_; }

 private:
  TateHighLighterIntf* highlighter_;
  TPoint caret_, remembered_;
};

// The line-end mark and the marks of blanks when formatting marks are shown.
inline constexpr char16_t kLineEndMark = u'\u00B6', kSpaceMark = u'\u00B7', kTabMark = u'\u00BB';

// A line's tab-expanded text with its formatting marks: blanks marked and the line-end mark added.
WideString MarkedText(TateEditorSource& source, std::int32_t line, const WideString& expanded);

class TatePaintDriver {
 public:
  // None is owned; `canvas` is the target of the painter's blit.
  TatePaintDriver(TateEditorSource& source, TateHighLighter* highlighter, TateVisualProperties& properties,
                  forms::TCanvas* canvas);

  TatePainter& Painter() { return *painter_; }
  TateContext& Context() { return context_; }

  // The view: the first line shown, the columns scrolled, the caret line (-1: none), the
  // selection (columns of the line, display rows), whether the control has the focus.
  std::int32_t TopLine = 0;
  std::int32_t LeftColumn = 0;
  std::int32_t CaretLine = -1;
  TRect Selection;
  std::uint8_t SelectionMode = 0;
  bool Inactive = false;
  // Change marks: shown when above 0; the revision at the last save.
  std::int32_t ChangeTracking = 0;
  std::int32_t SavedStamp = 0;

  // Paints the rectangle (control coordinates) of the view.
  void Paint(const RECT& paintRect);
  // The lines of the rows the last paint showed (-1: none).
  std::int32_t FirstLine() const { return first_; }
  std::int32_t LastLine() const { return last_; }
  // The shown lines from TopLine that fill `height` pixels (one row each).
  std::vector<std::int32_t> ShownLines(std::int32_t top, std::int32_t height);
  // The row's display text of a tab-expanded line (with formatting marks: blanks marked and the
  // line-end mark added).
  WideString DisplayText(std::int32_t line, const WideString& expanded) const;

 private:
  bool LineShown(std::int32_t line);
  std::int32_t DisplayRow(std::int32_t line);

  TateEditorSource& source_;
  TateHighLighter* highlighter_;
  TateVisualProperties& props_;
  TateContext context_;
  std::unique_ptr<TatePainter> painter_;
  std::int32_t first_ = -1, last_ = -1;
};

struct TateRenderSettings {
  std::int32_t Width = 640, Height = 480;
  std::int32_t SchemeKind = 0;  // a built-in definition
  WideString FontName = u"Courier New";
  std::int32_t FontSize = 10;
  WideString TabStops = u"4";
  std::int32_t TopLine = 0;     // 0-based
  std::int32_t LeftColumn = 0;  // columns scrolled
  bool Marks = false, Gutter = true, LineNumbers = true;
  std::int32_t Margin = -1;  // the right margin's position in pixels; -1: not shown
  TRect Selection;
  std::uint8_t SelectionMode = 0;
  std::int32_t CaretLine = -1;  // 0-based; -1: none
  bool Wrap = false;            // word wrap at the client width, or at the margin while it shows
  TPoint Caret{-1, -1};         // (column, line), 0-based; -1: none (CaretLine decides)
  // Scroll messages sent after the view opens: (vertical, scroll code), in order.
  std::vector<std::pair<bool, std::int32_t>> Scrolls;
  bool ReadOnly = false, Disabled = false;
  bool WholeWindow = false;  // the picture with the window's edge and scroll bars
  bool Framed = false;       // the framed editor (a container with scroll bars of its own)
};

struct TateRenderResult {
  graphics::Bitmap Picture;
  std::int32_t GutterWidth = 0;
  std::int32_t FirstLine = -1, LastLine = -1;  // 0-based
};

}  // namespace pw::editor
