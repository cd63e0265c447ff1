// The editor's painter: the per-paint and per-row record the control fills (TateContext), the
// layout of the control's left side (line numbers, gutter icons, outline tree, change bar, the
// text origin and the right margin), the line layout (the x offset of every character of a
// line, kept in the line's row) and the painting of the rows into one off-screen bitmap that
// reaches the control's canvas in one blit.
//
// Per paint: BeginPaint, PaintBackground, then for each visible row the control sets the row's
// context fields and calls PaintRow, then EndPaint. All drawing goes through the window layer's
// device context of the off-screen bitmap (fonts, colours, clips, pens, the recording tap).
//
// Positions. A row of the display shows characters FirstChar.. of its line (1-based); columns
// are 0-based columns of the tab-expanded line; the selection, hyperlink and search ranges are
// (column of the line, display row) and a character's column c is FirstChar + i - 1 for its
// 1-based place i in the row. Every row starts at the text origin: a continuation row is laid
// out from its own first character.
//
// The off-screen bitmap is one for the process: it only grows, within the pictures' cap. A
// paint larger than the cap is skipped (nothing drawn, nothing raised); a later smaller one
// paints again.
//
// Choices: the default row style has neither a text colour nor a background of its own, so
// rows take their characters' highlighter styles; a text colour of clNone draws nothing;
// ColumnsToPixels saturates at 0x7FFFFFFF instead of wrapping; the blit copies the paint
// rectangle to the same place of the canvas (a partial paint lands where it belongs and leaves
// the rest of the canvas alone).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "editor/highlight/highlighter.h"
#include "editor/intf/ate_intf.h"
#include "editor/properties/properties.h"
#include "editor/text/font_manager.h"
#include "platform/ui/forms/controls.h"
#include "platform/ui/gdi.h"

namespace pw::editor {

// A column at or past this value is the end of every line.
inline constexpr std::int32_t kEndColumn = 0x7FFFFFFC;
// The pixel width of one outline level and of one gutter icon.
inline constexpr std::int32_t kOutlineStep = 14;
// The blank pixels left of the line numbers, so they keep off the control's edge.
inline constexpr std::int32_t kLineNumberMargin = 4;

struct TateContext {
  std::int32_t Line = 0;       // the logical line of the row
  bool IsWrapLine = false;     // the row continues its line
  std::int32_t FirstChar = 1;  // 1-based, the row's first character in its line
  bool HasLineEnd = true;      // the row holds the end of its line
  WideString Text;             // the row's display text (the line-end mark last with marks on)
  std::int32_t RowIndex = 0;   // the display row
  std::int32_t CaretLine = -1;
  std::int32_t OutlineDepth = 0;   // the deepest outline level in view
  RECT PaintRect;                  // control coordinates
  TRect Selection;                 // left column, top row, right column, bottom row (normalised)
  std::uint8_t SelectionMode = 0;  // 0 none, 1 stream, 2 column
  bool Inactive = false;
  bool Disabled = false;  // the control is disabled: its text greyed on the disabled colour
  std::int32_t LeftColumn = 0;
  std::int32_t LineCount = 0;
  TateHLRow* Row = nullptr;  // the line's row: layout, styles, block, revision (not owned)
  WideString SourceText;     // the line's tab-expanded text (without marks)
  std::uint32_t BackColor = clNone;
  std::int32_t ChangeTracking = 0;
  std::int32_t SavedStamp = 0;
  IateLineNumberProvider* LineNumberProvider = nullptr;  // not owned
  std::uint32_t TransparentColor = forms::clWindow;      // the control's, kept for its parts
  TRect HyperLink;
  TPoint Bracket1{-1, -1}, Bracket2{-1, -1};  // (column, line)
  TRect SearchMatch;
};

// One icon of a line's gutter.
struct TateGutterIcon {
  HBITMAP Bitmap = 0;
  std::uint32_t BackColor = clNone;
  std::uint32_t TextColor = clNone;
  std::int32_t Priority = 0;
};

// The gutter icons of lines (set by the editor).
class TateIconProvider {
 public:
  virtual ~TateIconProvider() = default;
  virtual std::int32_t IconCount(std::int32_t line) = 0;
  virtual TateGutterIcon Icon(std::int32_t line, std::int32_t index) = 0;
};

// The editor's owner may give a line (character -1) or one character (1-based) a style of the
// highlighter by index; -1 keeps the styles.
using TateLineStyleEvent =
    std::function<void(TObject* sender, std::int32_t line, std::int32_t& style, std::int32_t character)>;

// The line layout: entry i of `row` (1-based) gets the x offset of character i of the
// tab-expanded `text`, each character measured in its style's font (bold when the style is
// bold); places past the text measure as blanks. Runs only while the row needs a layout and
// clears that; a row shorter than the text and its closing places is lengthened first.
void LayoutLine(TateHLRow& row, WideStringView text, TateFontManager& fonts, const TateHLStylesIntf* styles);

class TatePainter {
 public:
  // `canvas` is the control's canvas, the target of the blit; `editor` the sender of the
  // line-style event. None is owned. Loads the three glyphs of the module's resources.
  TatePainter(forms::TCanvas* canvas, TateVisualProperties& properties, TateContext& context, TObject* editor);
  virtual ~TatePainter();
  TatePainter(const TatePainter&) = delete;
  TatePainter& operator=(const TatePainter&) = delete;

  // ---- layout
  std::int32_t CharWidth() const { return fonts_.AverageWidth(); }
  std::int32_t LineHeight() const { return fonts_.LineHeight(); }
  std::int32_t ColumnsToPixels(std::int32_t n) const;
  std::int32_t LineNumbersWidth();
  std::int32_t GutterWidth();
  std::int32_t TextLeft() { return GutterWidth() + 2; }
  std::int32_t TextOrigin();
  std::int32_t RightMarginX();
  void SetRightMarginX(std::int32_t x);
  std::int32_t OutlineLevelAt(std::int32_t x);
  bool IsInGutter(const POINT& point);
  // What lies under a client point: 1 the gutter, 2 the marker behind a collapsed block's first
  // line (the columns strictly between the line's drawn end and that end + 4), else 0 the text.
  // `at` is the text position under the point, `lineEnd` the drawn end of its line and
  // `collapsedStart` whether a collapsed block starts on it.
  std::int32_t HitTest(const POINT& point, const TPoint& at, std::int32_t lineEnd, bool collapsedStart);
  // The index of the line's icon drawn under x (each drawn icon owns the kOutlineStep pixels from
  // its left edge; an icon repeating the bitmap before it is not drawn): -1 where none is.
  std::int32_t IconIndexAt(std::int32_t line, std::int32_t x);
  std::int32_t CharWidthOf(char16_t c, std::uint8_t fontStyle) {
    return fonts_.CharWidth(c, (fontStyle & fsBold) != 0);
  }
  std::int32_t TextWidth(WideStringView text, std::uint8_t fontStyle);
  // The font manager takes the control canvas's font.
  void UpdateFont();
  // The x of a column (of the line) in the current row.
  std::int32_t ColumnX(std::int32_t column);
  TateFontManager& FontManager() { return fonts_; }

  // ---- painting
  void BeginPaint(TateHighLighter* highlighter);
  void PaintBackground();
  std::int32_t PaintRow();
  virtual void EndPaint();
  // False when the current paint was skipped (its size passes the pictures' cap).
  bool Painting() const { return painting_; }

  TateIconProvider* IconProvider = nullptr;
  TateLineStyleEvent OnLineStyle;
  // The rows of the caret line (top, bottom; bottom 0: none painted).
  RECT CurLineFrame;
  RECT LineRect;

  // The off-screen bitmap's context (for the recording tap) and its size.
  static HDC BufferDC();
  static SIZE BufferSize();

 private:
  void Fill(const RECT& r, std::uint32_t colour);
  void Line(std::int32_t x1, std::int32_t y1, std::int32_t colour, std::int32_t y2, std::int32_t x2);
  void DottedHLine(std::int32_t x, std::int32_t y, std::int32_t n);
  void DrawGlyph(std::int32_t x, std::int32_t y, HBITMAP bitmap);
  void SetClip(const RECT& r);
  void SelectStyle(std::uint8_t fontStyle);
  void SetTextColour(std::uint32_t colour);
  void PaintBack(TateBackGround& background, const RECT& r);
  void PaintOutlineTree(std::int32_t top);
  void PaintOutlineGlyphs(std::int32_t top);
  bool PaintIcons(std::int32_t top);
  void PaintLineNumber(std::int32_t top);
  void PaintSelection();
  void PaintCharacters();
  bool InRange(const TRect& range, bool column, std::int32_t c) const;
  std::int32_t OffsetAt(std::int32_t position);
  TateCollapseBlock* CollapsedBlockHere();
  TateHLStyleIntf* StyleOf(std::int32_t index);

  forms::TCanvas* canvas_;
  TateVisualProperties& props_;
  TateContext& ctx_;
  TObject* editor_;
  TateFontManager fonts_;
  TateHighLighter* highlighter_ = nullptr;
  TateHLStyle defaultStyle_{u"Default"};
  std::unique_ptr<TateHLStyle> tempStyle_;
  TateHLStyleIntf* rowStyle_ = nullptr;
  HBITMAP wrapMarker_ = 0, outlineMinus_ = 0, outlinePlus_ = 0;
  std::uint32_t rowBackColor_ = clNone, rowTextColor_ = clNone, selBackColor_ = clNone, selTextColor_ = clNone;
  std::int32_t lineNumbersWidthCache_ = -1;
  bool painting_ = false;
  // The off-screen context's state as last set (fonts by style; -1: not yet).
  ui::FontSpec fontSpec_;
  std::array<HFONT, 16> fonts16_{};
  std::int32_t fontStyle_ = -1;
  std::int64_t textColour_ = -1, bkColour_ = -1;
};

}  // namespace pw::editor
