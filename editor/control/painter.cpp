/*
 * Draws the editor's rows into one off-screen bitmap shared by the process's painters and copies
 * the finished rectangle to the canvas. BeginPaint sizes the bitmap and resets the cached drawing
 * state, PaintBackground lays the gutter and text area, PaintRow draws one row from the context
 * and moves LineRect down, and EndPaint adds the lines that cross rows and copies the result.
 * LayoutLine gives each character its x offset, which the selection, the text and the column
 * lookups share. Because the bitmap is shared, one paint has to finish before another begins.
 */
#include "editor/control/painter.h"

#include <algorithm>
#include <limits>

#include "editor/text/text_source.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/resources.h"

namespace pw::editor {

namespace {

constexpr std::int32_t kMaxColumnsForPixels = 0x7FFFFF9B;

// Pixel sums are worked out in 64 bits and brought back through here, so an extreme scroll or
// margin position sticks at the int32 limit instead of wrapping round.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

COLORREF Rgb(std::uint32_t colour) { return ui::ColorToRGB(colour); }

// The process's one off-screen bitmap and its context; freed when the program ends.
struct Buffer {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  std::int32_t width = 0, height = 0;
  ~Buffer() {
    // The context goes first, since GDI does not delete a bitmap that is still selected into one.
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
  }
  // Raises the size to at least (w, h); false when a bitmap of that size cannot be made (the
  // pictures' cap), the one there staying as it was.
  bool Ensure(std::int32_t w, std::int32_t h) {
    // Each side only grows: a buffer of 800 by 600 asked for 640 by 900 becomes 800 by 900. Old
    // pixels are not carried over.
    const std::int32_t nw = std::max(w, width), nh = std::max(h, height);
    if (!dc) {
      dc = CreateCompatibleDC(0);
      if (!dc) return false;
    }
    if (nw == width && nh == height && bitmap) return true;
    HDC screen = GetDC(0);
    HBITMAP next = CreateCompatibleBitmap(screen, nw, nh);
    ReleaseDC(0, screen);
    if (!next) return false;
    // Selecting the new bitmap releases the old one from the context, which has to happen before
    // the old one can be deleted.
    SelectObject(dc, next);
    if (bitmap) DeleteObject(bitmap);
    bitmap = next;
    width = nw;
    height = nh;
    return true;
  }
};

Buffer& TheBuffer() {
  // The handle table is made first, so it outlives the buffer that frees its handles at exit.
  static Buffer buffer = [] {
    GdiObjectCount();
    return Buffer{};
  }();
  return buffer;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// ---- the line layout

void LayoutLine(TateHLRow& row, WideStringView text, TateFontManager& fonts, const TateHLStylesIntf* styles) {
  // Sets each entry's X to the summed width of the characters before it: with 8-pixel cells, "ab"
  // gets 0 and 8, and the entry after it 16. Entries past the text are measured as blanks. The
  // work is skipped until the row is marked as needing layout again.
  if (!row.GetNeedsLayout()) return;
  // The scan writes the text, a blank and a carriage return, and three places more.
  const std::size_t needed = text.size() + 5;
  if (row.Entries.size() < needed) row.Entries.resize(needed);
  std::int64_t x = 0;
  const std::int32_t count = row.GetCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    TateHLEntry& e = row.Entries[static_cast<std::size_t>(i - 1)];
    e.X = Clamp32(x);
    const char16_t c = static_cast<std::size_t>(i) <= text.size() ? text[static_cast<std::size_t>(i - 1)] : u' ';
    // Bold glyphs may be wider, so the entry's style takes part in the measuring. Without styles
    // the row is measured as regular text.
    bool bold = false;
    if (styles && styles->GetCount() > 0) {
      const TateHLStyleIntf* s = styles->GetStyleSafe(e.Style);
      bold = s && (s->GetFontStyle() & fsBold);
    }
    // A surrogate pair is one character: its high half takes the whole width, its low half none.
    if (SplitsSurrogatePair(text, i - 1)) continue;
    if (SplitsSurrogatePair(text, i)) {
      const char16_t low = text[static_cast<std::size_t>(i)];
      // Joins the two halves into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The low half's entry then gets the X after the whole character.
      x += fonts.CodePointWidth(0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{low} - 0xDC00), bold);
      continue;
    }
    x += fonts.CharWidth(c, bold);
  }
  row.ClearNeedsLayout();
}

// ---- construction

TatePainter::TatePainter(forms::TCanvas* canvas, TateVisualProperties& properties, TateContext& context,
                         TObject* editor)
    : canvas_(canvas), props_(properties), ctx_(context), editor_(editor) {
  // With both colours at clNone this style imposes nothing on a row, so PaintRow leaves the
  // colours to each character's own style.
  defaultStyle_.SetColor(clNone);
  defaultStyle_.SetBackColor(clNone);
  wrapMarker_ = LoadModuleBitmap("WRAP_MARKER");
  // The destructor does not run when a constructor throws, so the bitmaps loaded so far are
  // released here. The plus bitmap is loaded last and so is never among them.
  try {
    outlineMinus_ = LoadModuleBitmap("OUTLINE_MINUS");
    outlinePlus_ = LoadModuleBitmap("OUTLINE_PLUS");
  } catch (...) {
    DeleteObject(wrapMarker_);
    if (outlineMinus_) DeleteObject(outlineMinus_);
    throw;
  }
}

TatePainter::~TatePainter() {
  for (HBITMAP b : {wrapMarker_, outlineMinus_, outlinePlus_})
    if (b) DeleteObject(b);
  for (HFONT f : fonts16_)
    if (f) DeleteObject(f);
}

// The context is 0 until a first BeginPaint has made the buffer.
HDC TatePainter::BufferDC() { return TheBuffer().dc; }
SIZE TatePainter::BufferSize() { return {TheBuffer().width, TheBuffer().height}; }

// ---- layout

std::int32_t TatePainter::ColumnsToPixels(std::int32_t n) const {
  // Counts near the top of the range go straight to the largest int32. Others are multiplied in 64
  // bits: 80 columns of 8 pixels give 640.
  if (n > kMaxColumnsForPixels) return std::numeric_limits<std::int32_t>::max();
  return Clamp32(std::int64_t{n} * CharWidth());
}

std::int32_t TatePainter::LineNumbersWidth() {
  // The width is kept until BeginPaint sets the cache back to -1, so a new line count or gutter
  // setting takes effect at the next paint.
  if (lineNumbersWidthCache_ < 0) {
    std::int32_t w = 0;
    auto& gutter = props_.Gutter();
    if (gutter.Visible() && gutter.LineNumbers().Visible()) {
      // The highest number decides the width: 120 lines starting from 1 give 120, and starting
      // from 0 give 119. An empty text starting from 0 would give -1, which is raised to 0.
      const std::int64_t last =
          std::max<std::int64_t>(std::int64_t{ctx_.LineCount} + gutter.LineNumbers().StartFrom() - 1, 0);
      // Measured in bold because PaintLineNumber draws the caret line's number in bold; the
      // regular width could be too small for it.
      w = kLineNumberMargin + fonts_.TextWidth(IntToWide(last), true, false);
    }
    // The strip also has to hold the configured number of icons, so it keeps that width even when
    // line numbers are off.
    lineNumbersWidthCache_ = Clamp32(std::max<std::int64_t>(w, std::int64_t{gutter.IconCapasity()} * kOutlineStep));
  }
  return lineNumbersWidthCache_;
}

std::int32_t TatePainter::GutterWidth() {
  if (!props_.Gutter().Visible()) return 0;
  std::int64_t w = std::int64_t{LineNumbersWidth()} + 3;
  // Each outline level adds one step, and the depth is that of the lines being painted, so the
  // text's left edge moves with it.
  if (props_.Preferences().UseOutlining() && ctx_.OutlineDepth > 0) w += std::int64_t{ctx_.OutlineDepth} * kOutlineStep;
  return Clamp32(std::max<std::int64_t>(w, 16));
}

// The x of column 0, which lies left of the text area once the view is scrolled: a text edge at 50
// with 10 columns of 8 pixels scrolled away gives -30.
std::int32_t TatePainter::TextOrigin() { return Clamp32(std::int64_t{TextLeft()} - ColumnsToPixels(ctx_.LeftColumn)); }

std::int32_t TatePainter::RightMarginX() {
  // The position is stored relative to column 0, so the margin scrolls with the text.
  // SetRightMarginX does the reverse, which lets a dragged x be stored directly.
  return Clamp32(std::int64_t{TextOrigin()} + props_.RightMargin().Position());
}

void TatePainter::SetRightMarginX(std::int32_t x) {
  props_.RightMargin().SetPosition(Clamp32(std::int64_t{x} - TextOrigin()));
}

std::int32_t TatePainter::OutlineLevelAt(std::int32_t x) {
  const std::int64_t d = std::int64_t{x} - LineNumbersWidth();
  // Division toward zero, as the level arithmetic is written.
  return Clamp32(d / kOutlineStep + 1);
}

bool TatePainter::IsInGutter(const POINT& point) {
  if (!props_.Gutter().Visible() || point.x < ctx_.PaintRect.left) return false;
  return GutterWidth() > point.x;
}

std::int32_t TatePainter::HitTest(const POINT& point, const TPoint& at, std::int32_t lineEnd, bool collapsedStart) {
  // The gutter wins and gives 1. A result of 2 means the three columns after the end of a
  // collapsed block's first line: with the end at 20, columns 21 to 23. The rest gives 0.
  if (IsInGutter(point)) return 1;
  return collapsedStart && at.X > lineEnd && at.X < lineEnd + 4 ? 2 : 0;
}

std::int32_t TatePainter::TextWidth(WideStringView text, std::uint8_t fontStyle) {
  return fonts_.TextWidth(text, (fontStyle & fsBold) != 0, false);
}

void TatePainter::UpdateFont() {
  ui::FontSpec spec;
  if (canvas_) {
    spec.Name = canvas_->Font().Name();
    spec.Size = canvas_->Font().Size();
  }
  fonts_.SetFont(&spec);
  // The 16 cached fonts belong to one name and size, so a change drops them and SelectStyle makes
  // them again on demand. The font must not change in the middle of a paint: fontStyle_ would
  // still stand for a font that is gone.
  if (spec.Name != fontSpec_.Name || spec.Size != fontSpec_.Size) {
    for (HFONT& f : fonts16_)
      if (f) {
        DeleteObject(f);
        f = 0;
      }
    fontSpec_ = spec;
  }
}

// Positions count from 1 and are held within the row, so one past the end gives the last entry's
// X. No row, or one without entries, gives 0.
std::int32_t TatePainter::OffsetAt(std::int32_t position) {
  if (!ctx_.Row || ctx_.Row->Entries.empty()) return 0;
  const std::int32_t i = std::clamp(position, 1, ctx_.Row->GetCount());
  return ctx_.Row->Entries[static_cast<std::size_t>(i - 1)].X;
}

std::int32_t TatePainter::ColumnX(std::int32_t column) {
  if (column >= kEndColumn) return std::numeric_limits<std::int32_t>::max();
  const std::int32_t count = ctx_.Row ? ctx_.Row->GetCount() : 0;
  // Columns count from 0 and positions from 1. The position is then capped: with a count of 12 and
  // no formatting marks n is 9, so column 20 ends up at position 8; showing marks allows one
  // position more.
  std::int64_t i = std::int64_t{column} + 1;
  const std::int64_t n = count - (props_.Preferences().PaintFormattingMarks() ? 2 : 3);
  if (i >= n) i = n - 1;
  std::int64_t x = TextOrigin();
  // Subtracting the first character's offset makes a continuation row start at the text's left
  // edge instead of where it stands in the unwrapped line.
  if (i >= 1) x += std::int64_t{OffsetAt(static_cast<std::int32_t>(i))} - OffsetAt(ctx_.FirstChar);
  // Columns scrolled out to the left are held at the text's edge, so a selection that starts there
  // does not spill into the gutter.
  return Clamp32(std::max<std::int64_t>(x, TextLeft()));
}

// ---- drawing primitives

void TatePainter::Fill(const RECT& r, std::uint32_t colour) {
  // clNone means that what is already drawn stays, so callers can pass an unset colour without
  // checking it.
  if (colour == clNone || r.Empty()) return;
  HBRUSH brush = CreateSolidBrush(Rgb(colour));
  FillRect(BufferDC(), r, brush);
  DeleteObject(brush);
}

// The end point is given as y2, then x2. A colour of -1 inverts the pixels under the line, which
// keeps it visible on light and dark backgrounds alike.
void TatePainter::Line(std::int32_t x1, std::int32_t y1, std::int32_t colour, std::int32_t y2, std::int32_t x2) {
  HDC dc = BufferDC();
  SetROP2(dc, colour == -1 ? R2_NOT : R2_COPYPEN);
  HPEN pen = 0;
  HGDIOBJ before = 0;
  if (colour != -1 && static_cast<std::uint32_t>(colour) != clNone) {
    pen = CreatePen(PS_SOLID, 1, Rgb(static_cast<std::uint32_t>(colour)));
    before = SelectObject(dc, pen);
  }
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  if (pen) {
    // The pen has to leave the context before it can be deleted.
    SelectObject(dc, before);
    DeleteObject(pen);
  }
  SetROP2(dc, R2_COPYPEN);
}

void TatePainter::DottedHLine(std::int32_t x, std::int32_t y, std::int32_t n) {
  // Sets every second pixel, starting three to the right of x: n = 4 sets x + 3 and x + 5.
  for (std::int32_t i = 1; i <= n / 2; ++i) SetPixel(BufferDC(), x + 2 * i + 1, y, 0);
}

void TatePainter::DrawGlyph(std::int32_t x, std::int32_t y, HBITMAP bitmap) {
  if (bitmap) DrawTransparentBitmap(BufferDC(), x, y, bitmap);
}

void TatePainter::SetClip(const RECT& r) {
  // The clip given here replaces the current one rather than narrowing it, so a caller that clips
  // to a smaller area has to set the wider one again. GDI keeps its own copy of the region, so
  // this one can be deleted.
  HRGN region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  SelectClipRgn(BufferDC(), region);
  DeleteObject(region);
}

void TatePainter::SelectStyle(std::uint8_t fontStyle) {
  // The four style bits form the index into the 16 fonts, bold plus italic being one entry, for
  // example. A font is made on first use, and selecting the current style again does nothing.
  const std::int32_t style = fontStyle & 0xF;
  if (style == fontStyle_) return;
  HFONT& font = fonts16_[static_cast<std::size_t>(style)];
  if (!font) {
    LOGFONTW f;
    f.faceName = fontSpec_.Name;
    f.points = fontSpec_.Size;
    f.bold = style & fsBold;
    f.italic = style & fsItalic;
    f.underline = style & fsUnderline;
    f.strikeOut = style & fsStrikeOut;
    font = CreateFontIndirectW(f);
    if (!font) throw ui::FontError("no fonts: the DejaVu faces cannot be loaded");
  }
  SelectObject(BufferDC(), font);
  fontStyle_ = style;
}

void TatePainter::SetTextColour(std::uint32_t colour) {
  // clNone leaves the previous colour in place, so PaintCharacters skips drawing such characters
  // itself.
  if (colour == clNone || static_cast<std::int64_t>(colour) == textColour_) return;
  SetTextColor(BufferDC(), Rgb(colour));
  textColour_ = colour;
}

void TatePainter::PaintBack(TateBackGround& background, const RECT& r) {
  if (r.Empty()) return;
  if (background.Style() == bsNone) {
    Fill(r, background.StartColor());
    return;
  }
  // A gradient is drawn by the settings (which keep its picture for the area's size) straight
  // onto the buffer's pixels: the area lies inside the paint's rectangle, the buffer's clip, and
  // the buffer's origin is (0, 0) while it paints; its pending text is drawn first when its pixels
  // are taken. (A picture of the area made, filled and copied in at each paint cost a tenth of a
  // whole screen's paint.)
  const RECT& p = ctx_.PaintRect;
  // Writing pixels directly ignores the clip region, so an area that reaches outside the paint
  // rectangle takes the slower way below, where BitBlt respects the clip.
  const bool inside = r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom;
  if (auto pixels = inside ? BitmapPixels(TheBuffer().bitmap) : nullptr) {
    background.PaintTo(*pixels, TRect{r.left, r.top, r.right, r.bottom});
    return;
  }
  HBITMAP picture = CreateBitmapOfSize(r.Width(), r.Height(), {});
  if (!picture) return;
  if (auto pixels = BitmapPixels(picture)) background.PaintTo(*pixels, TRect{0, 0, r.Width(), r.Height()});
  HDC from = CreateCompatibleDC(0);
  SelectObject(from, picture);
  BitBlt(BufferDC(), r.left, r.top, r.Width(), r.Height(), from, 0, 0, SRCCOPY);
  // The context is deleted first because the picture is still selected into it.
  DeleteDC(from);
  DeleteObject(picture);
}

// The result may be a style the highlighter shares among many characters, so painting code must
// not change it; PaintIcons works on a copy for that reason.
TateHLStyleIntf* TatePainter::StyleOf(std::int32_t index) {
  if (!highlighter_ || highlighter_->GetStyles().GetCount() == 0) return &defaultStyle_;
  return highlighter_->GetStyles().GetStyleSafe(index);
}

// ---- painting

void TatePainter::BeginPaint(TateHighLighter* highlighter) {
  highlighter_ = highlighter;
  UpdateFont();
  // Reset before the widths are read below, as they depend on it.
  lineNumbersWidthCache_ = -1;
  CurLineFrame = {};
  const RECT& p = ctx_.PaintRect;
  // Drawing uses control coordinates, so the buffer has to reach the rectangle's right and bottom
  // edges: a rectangle from (100, 50) to (300, 200) needs 300 by 200. When this fails, PaintRow
  // still advances but draws nothing, and EndPaint copies nothing.
  painting_ = !p.Empty() && p.left >= 0 && p.top >= 0 && TheBuffer().Ensure(p.right, p.bottom);
  LineRect = {TextLeft(), p.top, p.right, p.top + LineHeight()};
  if (!painting_) return;
  HDC dc = BufferDC();
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetClip(p);
  // Another painter may have used the context since: state is set again on first use.
  fontStyle_ = -1;
  textColour_ = -1;
  bkColour_ = -1;
}

void TatePainter::PaintBackground() {
  if (!painting_) return;
  const RECT& p = ctx_.PaintRect;
  const std::int32_t gutter = GutterWidth();
  if (props_.Gutter().Visible()) {
    // The right edge is exclusive, so the fill stops just short of pixel column gutter - 1, where
    // the separating line goes.
    PaintBack(props_.Gutter().BackGround(), {p.left, p.top, std::min(p.right, gutter - 1), p.bottom});
    Line(gutter - 1, p.top, 0, p.bottom, gutter - 1);
  }
  const RECT text{std::max(p.left, gutter), p.top, p.right, p.bottom};
  if (ctx_.Disabled) Fill(text, props_.Colors().DisabledColor());
  else PaintBack(props_.BackGround(), text);
}

std::int32_t TatePainter::PaintRow() {
  const std::int32_t height = LineHeight();
  // LineRect moves on even when nothing is drawn, so callers can still rely on the row positions
  // and the returned height.
  if (!painting_) {
    LineRect.top += height;
    LineRect.bottom += height;
    return height;
  }
  const std::int32_t top = LineRect.top, bottom = LineRect.bottom;
  // Layout comes first because the selection and the characters below read the entries' X. It
  // measures SourceText, so showing formatting marks does not shift the text.
  if (ctx_.Row && ctx_.Row->GetNeedsLayout())
    LayoutLine(*ctx_.Row, ctx_.SourceText, fonts_, highlighter_ ? &highlighter_->GetStyles() : nullptr);

  // 1. The row's style.
  rowStyle_ = &defaultStyle_;
  if (OnLineStyle) {
    std::int32_t index = -1;
    // Position -1 asks for the style of the whole row; PaintCharacters asks again with each
    // character's position. An index left below 0 keeps the default.
    OnLineStyle(editor_, ctx_.Line, index, -1);
    if (index >= 0) rowStyle_ = StyleOf(index);
  }
  const bool gutterShown = props_.Gutter().Visible();
  // 2. The outline.
  if (props_.Preferences().UseOutlining() && ctx_.Row && gutterShown) {
    PaintOutlineTree(top);
    if (!ctx_.IsWrapLine) PaintOutlineGlyphs(top);
  }
  // 3. The change bar.
  if (ctx_.ChangeTracking > 0 && ctx_.Row && ctx_.Row->GetRevision() > 0) {
    // A revision above the saved stamp counts as unsaved: with a stamp of 5, revision 7 gets the
    // changes colour and revision 3 the saved one. Revision 0 gets no bar.
    const std::int32_t gutter = GutterWidth();
    Fill({gutter - 1, top, TextLeft(), bottom}, ctx_.Row->GetRevision() > ctx_.SavedStamp
                                                    ? props_.Colors().ChangesColor()
                                                    : props_.Colors().SavedChangesColor());
    Line(gutter - 2, top, 0, bottom, gutter - 2);
  }
  // 4. Icons or the line number; the wrap marker on a continuation row.
  if (gutterShown) {
    if (!ctx_.IsWrapLine) {
      // The number appears only when no icon was drawn. PaintIcons can also replace rowStyle_, so
      // it has to run before the row's colours are read below.
      if (!PaintIcons(top)) PaintLineNumber(top);
    } else {
      DrawGlyph(0, top, wrapMarker_);
    }
  }
  // 5. Colours.
  rowBackColor_ = rowStyle_->GetBackColor();
  rowTextColor_ = rowStyle_->GetColor();
  auto& colors = props_.Colors();
  // The disabled colours override both the row's style and the icons' colours.
  if (ctx_.Disabled) {
    rowBackColor_ = colors.DisabledColor();
    rowTextColor_ = clGrayTextColor;
  }
  selTextColor_ = ctx_.Inactive ? colors.InActiveSelColor() : colors.SelColor();
  selBackColor_ = ctx_.Inactive ? colors.InActiveSelBackColor() : colors.SelBackColor();
  // 6. The row's background.
  Fill(LineRect, rowBackColor_);
  if (props_.LineDivider().BackColor() != clNone && ctx_.Line == ctx_.CaretLine)
    Fill(LineRect, props_.LineDivider().BackColor());
  // 7. The selection.
  PaintSelection();
  // 8. The text.
  SetClip(LineRect);
  PaintCharacters();
  // Without this the next row's outline and number, which lie left of LineRect, would be clipped
  // away.
  SetClip(ctx_.PaintRect);
  // 9. The caret line's frame.
  if (props_.LineDivider().HighLightCurLine && ctx_.Line == ctx_.CaretLine) {
    // Only the line's first row sets the top while each of its rows moves the bottom, so a wrapped
    // caret line gets one frame around all its rows. EndPaint draws it, since the next row's fill
    // could cover its lower edge.
    if (!ctx_.IsWrapLine) CurLineFrame.top = top;
    CurLineFrame.bottom = bottom;
  }
  // 10. The divider.
  if ((props_.LineDivider().SeparateLines && !ctx_.IsWrapLine) ||
      (props_.LineDivider().SeparateWrapLines && ctx_.IsWrapLine))
    Line(LineRect.left, top, static_cast<std::int32_t>(props_.LineDivider().Color()), top, LineRect.right);
  // rowStyle_ may point at tempStyle_, so both are cleared together.
  tempStyle_.reset();
  rowStyle_ = nullptr;
  LineRect.top += height;
  LineRect.bottom += height;
  return height;
}

void TatePainter::EndPaint() {
  if (!painting_) return;
  const RECT& p = ctx_.PaintRect;
  // Keeps the frame and the margin line out of the gutter.
  SetClip({TextLeft(), p.top, p.right, p.bottom});
  const std::uint32_t divider = props_.LineDivider().Color();
  if (CurLineFrame.bottom > 0 && divider != clNone) {
    Line(LineRect.left, CurLineFrame.top, static_cast<std::int32_t>(divider), CurLineFrame.top, LineRect.right);
    Line(LineRect.left, CurLineFrame.bottom, static_cast<std::int32_t>(divider), CurLineFrame.bottom, LineRect.right);
  }
  // A margin that has been scrolled under the gutter is not drawn.
  if (props_.RightMargin().Visible() && TextLeft() < RightMarginX()) {
    const std::int32_t x = RightMarginX();
    Line(x, p.top, -1, p.bottom, x);
  }
  // Without a canvas the picture stays in the shared buffer, where it can be read through BufferDC
  // until the next paint.
  if (canvas_ && canvas_->Handle())
    BitBlt(canvas_->Handle(), p.left, p.top, p.Width(), p.Height(), BufferDC(), p.left, p.top, SRCCOPY);
  painting_ = false;
}

void TatePainter::PaintOutlineTree(std::int32_t top) {
  TateCollapseBlock* own = ctx_.Row->GetBlock();
  if (!own || own->Level() < 1) return;
  const std::int32_t height = LineHeight();
  const std::int32_t base = LineNumbersWidth() - 6;
  // Keeps the dots two pixels apart across rows of odd height: with a height of 15, the rows at 15
  // and 30 start their dots at 15 and 31. The extra + 2 keeps the result at 0 or 1 for a negative
  // top.
  const std::int32_t p = static_cast<std::int32_t>(((std::int64_t{height} + top) % 2 + 2) % 2);
  // When a collapsed block ends on the same line as its parent, that end line is hidden. The
  // parent's closing dots are then drawn on the collapsed block's first line instead.
  const bool ownCollapsedHere = own->StartLine() == ctx_.Line && own->HeaderVisible() && own->Collapsed();
  for (TateCollapseBlock* b = own; b && b->Level() >= 1; b = b->Parent()) {
    const std::int32_t k = b->Level();
    const std::int32_t x = k * kOutlineStep + base;
    const bool expanded = !b->Collapsed();
    if (expanded && b->HeaderVisible()) {
      // On the block's first row the dots begin 12 pixels lower, leaving room for the plus or
      // minus glyph.
      const std::int32_t s = b->StartLine() == ctx_.Line && !ctx_.IsWrapLine ? 6 : 0;
      for (std::int32_t i = s; i <= height / 2; ++i) SetPixel(BufferDC(), x, top + 2 * i + p, 0);
    }
    if (ctx_.HasLineEnd && expanded &&
        (b->EndLine() == ctx_.Line || (ownCollapsedHere && b != own && b->EndLine() == own->EndLine())))
      DottedHLine(x - 1, top + height + p - 1, 4);
  }
}

void TatePainter::PaintOutlineGlyphs(std::int32_t top) {
  TateCollapseBlock* b = ctx_.Row->GetBlock();
  if (!b || b->Level() < 1 || b->StartLine() != ctx_.Line) return;
  while (b->Parent() && b->Parent()->Level() >= 1 && b->Parent()->StartLine() == ctx_.Line) b = b->Parent();
  const std::int32_t numbers = LineNumbersWidth();
  const std::int32_t level = b->Level();
  if (level > 1) DottedHLine((level - 1) * kOutlineStep + numbers - 7, top + 8, 10);
  // Several blocks can start on one line. From the outermost of them the loop goes down through
  // first children, giving each its glyph one step further right, and stops below a collapsed
  // block because its children are hidden.
  for (TateCollapseBlock* cur = b; cur;) {
    if (cur->StartLine() != ctx_.Line || (cur->Parent() && cur->Parent()->Collapsed())) break;
    const std::int32_t lv = cur->Level();
    if (lv > 0)
      DrawGlyph((lv - 1) * kOutlineStep + numbers - 1, top + 1, cur->Collapsed() ? outlinePlus_ : outlineMinus_);
    TateBlocks* children = cur->Children();
    cur = children && children->GetCount() > 0 ? children->GetItem(0) : nullptr;
  }
}

bool TatePainter::PaintIcons(std::int32_t top) {
  if (!IconProvider) return false;
  const std::int32_t count = IconProvider->IconCount(ctx_.Line);
  if (count <= 0) return false;
  // Icons colour the row through a style of the row's own, never the highlighter's.
  tempStyle_ = std::make_unique<TateHLStyle>(u"Icons");
  tempStyle_->SetColor(rowStyle_->GetColor());
  tempStyle_->SetBackColor(rowStyle_->GetBackColor());
  tempStyle_->SetFontStyle(rowStyle_->GetFontStyle());
  rowStyle_ = tempStyle_.get();
  std::int32_t best = -1, drawn = 0;
  HBITMAP previous = 0;
  const std::int32_t numbers = LineNumbersWidth();
  for (std::int32_t i = 0; i < count; ++i) {
    const TateGutterIcon icon = IconProvider->Icon(ctx_.Line, i);
    // The highest priority colours the row and the first wins a tie: 1, 3, 2 takes the second
    // icon's colours. While both colours are still clNone a lower priority may fill them in, so
    // priority 5 without colours followed by 2 with colours takes those of 2.
    if (icon.Priority > best || (rowStyle_->GetColor() == clNone && rowStyle_->GetBackColor() == clNone)) {
      rowStyle_->SetBackColor(icon.BackColor);
      rowStyle_->SetColor(icon.TextColor);
      best = std::max(best, icon.Priority);
    }
    // Neighbouring icons with the same bitmap are drawn once. Drawn icons go from the right edge
    // of the number strip to the left, and IconIndexAt has to repeat this counting exactly for
    // clicks to match.
    if (icon.Bitmap != previous) {
      if (icon.Bitmap) {
        ++drawn;
        DrawGlyph(numbers - kOutlineStep * drawn, top + LineHeight() / 2 - 8, icon.Bitmap);
      }
      previous = icon.Bitmap;
    }
  }
  // Icons that only carry colours do not count, so their line still shows its number.
  return drawn > 0;
}

std::int32_t TatePainter::IconIndexAt(std::int32_t line, std::int32_t x) {
  if (!IconProvider) return -1;
  const std::int32_t count = IconProvider->IconCount(line);
  const std::int32_t numbers = LineNumbersWidth();
  std::int32_t drawn = 0;
  HBITMAP previous = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const HBITMAP bitmap = IconProvider->Icon(line, i).Bitmap;
    // A run of equal bitmaps takes one place, so a hit on it gives the index of the run's first
    // icon.
    if (bitmap == previous) continue;
    previous = bitmap;
    if (!bitmap) continue;
    ++drawn;
    const std::int32_t left = numbers - kOutlineStep * drawn;
    if (x >= left && x < left + kOutlineStep) return i;
  }
  return -1;
}

void TatePainter::PaintLineNumber(std::int32_t top) {
  auto& numbers = props_.Gutter().LineNumbers();
  if (!props_.Gutter().Visible() || !numbers.Visible()) return;
  const std::int32_t number = ctx_.LineNumberProvider ? ctx_.LineNumberProvider->GetLineNumber(ctx_.Line) : ctx_.Line;
  if (number < 0) return;
  const WideString text = IntToWide(std::int64_t{numbers.StartFrom()} + number);
  SelectStyle(ctx_.Line == ctx_.CaretLine ? fsBold : 0);
  SetTextColour(numbers.Color());
  SetBkMode(BufferDC(), TRANSPARENT);
  bkColour_ = -1;
  TextOutW(BufferDC(), ctx_.PaintRect.left + kLineNumberMargin, top, text.data(),
           static_cast<std::int32_t>(text.size()));
}

void TatePainter::PaintSelection() {
  const TRect& s = ctx_.Selection;
  if (ctx_.SelectionMode == 0 || (s.Left == s.Right && s.Top == s.Bottom)) return;
  const std::int32_t r = ctx_.RowIndex;
  if (r < s.Top || r > s.Bottom) return;
  std::int32_t x1, x2;
  // Mode 2 selects the same columns on each row. Otherwise the selection runs on as text: from row
  // 3, column 4 to row 5, column 2 it covers the rest of row 3, all of row 4 and two columns of
  // row 5.
  if (ctx_.SelectionMode == 2) {
    x1 = ColumnX(s.Left);
    x2 = ColumnX(s.Right);
  } else {
    x1 = r == s.Top ? ColumnX(s.Left) : LineRect.left;
    x2 = r == s.Bottom ? ColumnX(s.Right) : LineRect.right;
  }
  // ColumnX gives the largest int32 for the end column, so the right edge is cut to the row.
  Fill({x1, LineRect.top, std::min(x2, LineRect.right), LineRect.bottom}, selBackColor_);
}

bool TatePainter::InRange(const TRect& range, bool column, std::int32_t c) const {
  // The range's columns are boundaries counted from 0 while c counts characters from 1: Left 4 and
  // Right 7 on one row cover characters 5, 6 and 7. Equal boundaries on one row cover none.
  const std::int32_t r = ctx_.RowIndex;
  if (r < range.Top || r > range.Bottom) return false;
  if (column) return range.Left < c && c <= range.Right;
  return (r > range.Top || c > range.Left) && (r < range.Bottom || c <= range.Right);
}

TateCollapseBlock* TatePainter::CollapsedBlockHere() {
  if (!ctx_.Row) return nullptr;
  for (TateCollapseBlock* b = ctx_.Row->GetBlock(); b && b->Level() >= 1 && b->StartLine() == ctx_.Line;
       b = b->Parent())
    if (b->Collapsed()) return b;
  return nullptr;
}

void TatePainter::PaintCharacters() {
  HDC dc = BufferDC();
  const WideString& text = ctx_.Text;
  const bool marks = props_.Preferences().PaintFormattingMarks();
  std::int64_t n = static_cast<std::int64_t>(text.size());
  // The last character is the line-end mark, which is drawn separately after the loop.
  if (marks && ctx_.HasLineEnd && n > 0) --n;
  const std::int32_t count = ctx_.Row ? ctx_.Row->GetCount() : 0;
  // Limited to the entries left from FirstChar on, which keeps the index below inside the row.
  // Without a row the count is 0 and nothing is drawn.
  n = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(std::int64_t{count} - ctx_.FirstChar + 1, 0));
  const std::int64_t origin = std::int64_t{TextOrigin()} - OffsetAt(ctx_.FirstChar);
  const std::int32_t top = LineRect.top;
  auto& colors = props_.Colors();
  auto& brackets = props_.CurrentBrackets();
  const bool selection = ctx_.SelectionMode != 0;
  std::int64_t lastBack = -1;
  for (std::int32_t i = 1; i <= n; ++i) {
    // i counts within this row's text and pos within the whole line: on a continuation row with
    // FirstChar 41, the first character uses entry 40, counted from 0.
    const std::int32_t pos = ctx_.FirstChar + i - 1;
    const TateHLEntry& entry = ctx_.Row->Entries[static_cast<std::size_t>(pos - 1)];
    TateHLStyleIntf* style = StyleOf(entry.Style);
    std::uint32_t back = rowBackColor_ != clNone ? rowBackColor_ : style->GetBackColor();
    if (OnLineStyle) {
      std::int32_t index = -1;
      OnLineStyle(editor_, ctx_.Line, index, pos);
      if (index >= 0) {
        style = StyleOf(index);
        back = style->GetBackColor();
      }
    }
    std::uint32_t colour = rowTextColor_ != clNone ? rowTextColor_ : style->GetColor();
    std::uint8_t fontStyle = style->GetFontStyle();
    bool framed = false;
    const std::int32_t c = pos;
    // The first case that applies wins, so a search match shows even inside a selection, and a
    // selected blank takes the selection's colour instead of the mark's.
    if (InRange(ctx_.SearchMatch, false, c)) {
      colour = colors.SearchMatchColor();
      back = colors.SearchMatchBackColor();
    } else if (InRange(ctx_.HyperLink, false, c)) {
      colour = colors.HyperStringColor();
      back = clNone;
      fontStyle |= fsUnderline;
    } else if (selection && InRange(ctx_.Selection, ctx_.SelectionMode == 2, c)) {
      colour = selTextColor_;
      // No background of its own, so the fill from PaintSelection shows through.
      back = clNone;
    } else if (marks && static_cast<std::size_t>(pos) <= ctx_.SourceText.size() &&
               IsBlank(ctx_.SourceText[static_cast<std::size_t>(pos - 1)])) {
      colour = colors.FmtMarkColor();
      back = ctx_.BackColor;
      fontStyle = 0;
    } else if (brackets.HighLight() && ((ctx_.Bracket1.Y == ctx_.Line && ctx_.Bracket1.X == c - 1) ||
                                        (ctx_.Bracket2.Y == ctx_.Line && ctx_.Bracket2.X == c - 1))) {
      if (brackets.FontColor() != clNone) colour = brackets.FontColor();
      if (brackets.Color() != clNone) back = brackets.Color();
      fontStyle = brackets.FontStyle();
      // Without a background of its own the pair is framed in its text colour, so the default
      // highlight shows more than a bolder glyph.
      framed = brackets.Color() == clNone;
    }
    SelectStyle(fontStyle);
    SetTextColour(colour);
    // lastBack starts at -1, which no colour equals, so the first character sets the background
    // mode whatever earlier drawing left behind.
    if (static_cast<std::int64_t>(back) != lastBack) {
      lastBack = back;
      // These backgrounds are already on the bitmap, and drawing over them transparently also
      // keeps a gradient visible.
      if (back == clNone || back == ctx_.BackColor || rowBackColor_ != clNone) {
        SetBkMode(dc, TRANSPARENT);
      } else {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, Rgb(back));
      }
    }
    if (colour == clNone) continue;
    std::int32_t x = Clamp32(origin + entry.X), y = top;
    if (fontStyle & fsItalic) {
      --x;
      --y;
    }
    // A surrogate pair is drawn whole at its high half.
    const std::size_t at = static_cast<std::size_t>(i - 1);
    const bool low =
        at > 0 && text[at] >= 0xDC00 && text[at] <= 0xDFFF && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF;
    if (low && i > 1) continue;
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                      text[at + 1] <= 0xDFFF;
    TextOutW(dc, x, y, &text[at], pair ? 2 : 1);
    if (framed) {
      // The right edge is the next entry's offset, so the frame fits the measured width of the
      // bracket.
      const RECT box{Clamp32(origin + entry.X), top, Clamp32(origin + OffsetAt(pos + 1)), top + LineHeight()};
      HBRUSH frame = CreateSolidBrush(Rgb(colour));
      FrameRect(dc, box, frame);
      DeleteObject(frame);
    }
  }
  // A wrapped row that is not the line's last has neither the dots nor a line-end mark.
  if (!ctx_.HasLineEnd) return;
  // The offset just after the last drawn character: with FirstChar 1 and ten characters it is that
  // of position 11.
  const std::int32_t endX = Clamp32(origin + OffsetAt(ctx_.FirstChar + static_cast<std::int32_t>(n)));
  SetBkMode(dc, TRANSPARENT);
  if (props_.Preferences().UseOutlining() && CollapsedBlockHere()) {
    const WideString dots = u"...";
    // Measured in bold to match the style the dots are drawn in below; the box then fits them.
    const std::int32_t w = TextWidth(dots, fsBold);
    const RECT box{endX + 9, top, endX + 9 + w, top + LineHeight()};
    Fill(box, props_.BackGround().StartColor());
    SelectStyle(fsBold);
    SetTextColour(colors.FmtMarkColor());
    TextOutW(dc, box.left, top, dots.data(), static_cast<std::int32_t>(dots.size()));
    HBRUSH frame = CreateSolidBrush(Rgb(colors.FmtMarkColor()));
    FrameRect(dc, box, frame);
    DeleteObject(frame);
  } else if (marks && !text.empty()) {
    // The mark keeps the regular style, whatever style the line's last character had.
    SelectStyle(0);
    SetTextColour(colors.FmtMarkColor());
    TextOutW(dc, endX, top, &text.back(), 1);
  }
}

}  // namespace pw::editor
