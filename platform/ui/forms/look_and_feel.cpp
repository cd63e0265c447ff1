/*
 * Implements the look and style objects' setters, property lists and change notices, and the
 * painting that turns their values into pixels. A value setter brings its input into range where
 * that is needed, marks the value as assigned and reports a change. A style also listens to its
 * own font and look, so a change in either reaches the owner by the same route, held back while an
 * update is open. Painting an edit starts at PaintStyleFrame, which falls through to
 * PaintLookAndFeelFrame unless a border style was assigned and the look is not native. Both may
 * shrink the caller's rectangle as they draw.
 */
#include "platform/ui/forms/look_and_feel.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ui/colors.h"
#include "platform/rtl/update_scope.h"

namespace pw::forms {

const TClassInfo TcxLookAndFeel::Class{u"TcxLookAndFeel", &TGraphicsObject::Class};
const TClassInfo TcxContainerStyle::Class{u"TcxContainerStyle", &TGraphicsObject::Class};
const TClassInfo TcxCustomEditStyle::Class{u"TcxCustomEditStyle", &TcxContainerStyle::Class};

namespace {

// Names stand in the order of their enum values, counted from 0, and are passed on without
// numbers, so they must be reordered together with the enum.
const std::array<std::string_view, 4> kKindNames = {"lfFlat", "lfStandard", "lfUltraFlat", "lfOffice11"};
const std::array<std::string_view, 2> kLookValueNames = {"lfvKind", "lfvNativeStyle"};
const std::array<std::string_view, 7> kBorderStyleNames = {"ebsNone", "ebsSingle",    "ebsThick",   "ebsFlat",
                                                           "ebs3D",   "ebsUltraFlat", "ebsOffice11"};
const std::array<std::string_view, 4> kEdgeNames = {"bLeft", "bTop", "bRight", "bBottom"};
const std::array<std::string_view, 4> kStyleValueNames = {"svBorderStyle", "svColor", "svEdges", "svFont"};

void Line(TCanvas& canvas, std::uint32_t color, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  canvas.Pen().SetColor(color);
  canvas.MoveTo(x0, y0);
  canvas.LineTo(x1, y1);
}

// FrameRect draws with the brush, not the pen. The rectangle then moves in by one pixel,
// {0,0,10,10} to {1,1,9,9}, so a second call draws a ring inside the first.
void Box(TCanvas& canvas, RECT& r, std::uint32_t color) {
  canvas.Brush().SetColor(color);
  canvas.FrameRect(r);
  r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

}  // namespace

// ---- TcxLookAndFeel --------------------------------------------------------------------------

void TcxLookAndFeel::PublishedProperties(TPropList& list) {
  list.AddEnumeration(
      "Kind", kKindNames, lfStandard, [this] { return kind_; }, [this](std::int32_t v) { SetKind(v); });
  list.AddBoolean(
      "NativeStyle", false, [this] { return native_; }, [this](bool v) { SetNativeStyle(v); });
  list.AddSet(
      "AssignedValues", kLookValueNames, 0, [this] { return assigned_; },
      [this](std::int32_t v) { SetAssignedValues(v); });
}

// Copies the fields directly because the setters would add their bits: a source with nothing
// assigned must leave this object with nothing assigned. Listeners hear one change for all three
// values.
void TcxLookAndFeel::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TcxLookAndFeel*>(source)) {
    kind_ = other->kind_;
    native_ = other->native_;
    assigned_ = other->assigned_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// Out-of-range kinds go to the nearest end, so 7 becomes 3 and -1 becomes 0. The bit is set and
// the change reported even when the kind stays the same.
void TcxLookAndFeel::SetKind(std::int32_t kind) {
  kind_ = std::clamp(kind, 0, 3);
  assigned_ |= lfvKind;
  Changed();
}

void TcxLookAndFeel::SetNativeStyle(bool native) {
  native_ = native;
  assigned_ |= lfvNativeStyle;
  Changed();
}

// Bits outside the two known ones are dropped, so 7 becomes 3. Clearing a bit leaves the value
// itself as it was.
void TcxLookAndFeel::SetAssignedValues(std::int32_t values) {
  assigned_ = values & (lfvKind | lfvNativeStyle);
  Changed();
}

void TcxLookAndFeel::Reset() {
  kind_ = lfStandard;
  native_ = false;
  assigned_ = 0;
  Changed();
}

// ---- TcxContainerStyle -----------------------------------------------------------------------

TcxContainerStyle::TcxContainerStyle() {
  // Both handlers hold a pointer to this style, so it must stay at its address, and replacing
  // either handler cuts off that part's change notices.
  font_.OnChange = [this](TObject*) { StyleChanged(); };
  lookAndFeel_.OnChange = [this](TObject*) { StyleChanged(); };
}

void TcxContainerStyle::StyleChanged() {
  if (updating_ > 0) {
    pending_ = true;
    return;
  }
  Changed();
}

// After two BeginUpdate calls and some changes, the first EndUpdate takes the count from 2 to 1
// silently and the second reports once. A call without an open update is ignored. The pending mark
// is cleared before Changed, so a handler that opens and closes its own update does not trigger
// the same notice again.
void TcxContainerStyle::EndUpdate() {
  if (updating_ == 0) return;
  if (--updating_ == 0 && pending_) {
    pending_ = false;
    Changed();
  }
}

void TcxContainerStyle::PublishedProperties(TPropList& list) {
  list.AddEnumeration(
      "BorderStyle", kBorderStyleNames, ebs3D, [this] { return borderStyle_; },
      [this](std::int32_t v) { SetBorderStyle(v); });
  list.AddSet(
      "Edges", kEdgeNames, kAllEdges, [this] { return edges_; }, [this](std::int32_t v) { SetEdges(v); });
  list.AddColour(
      "Color", clWindow, [this] { return color_; }, [this](std::uint32_t v) { SetColor(v); });
  list.AddObject(
      "Font", [this] { return static_cast<TPersistent*>(&font_); }, &TFont::Class);
  list.AddObject(
      "LookAndFeel", [this] { return static_cast<TPersistent*>(&lookAndFeel_); }, &TcxLookAndFeel::Class);
  list.AddSet(
      "AssignedValues", kStyleValueNames, 0, [this] { return assigned_; },
      [this](std::int32_t v) { SetAssignedValues(v); });
}

void TcxContainerStyle::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TcxContainerStyle*>(source)) {
    // Assigning the font and the look calls StyleChanged through their handlers; the scope keeps
    // those from reaching the owner while the style is only half copied.
    TUpdateScope update(*this);
    borderStyle_ = other->borderStyle_;
    edges_ = other->edges_;
    color_ = other->color_;
    assigned_ = other->assigned_;
    font_.Assign(&other->font_);
    lookAndFeel_.Assign(&other->lookAndFeel_);
    // The direct field writes above report nothing, so the mark is set by hand; the notice goes
    // out when the last open update ends.
    pending_ = true;
    return;
  }
  TPersistent::Assign(source);
}

void TcxContainerStyle::SetBorderStyle(std::int32_t style) {
  borderStyle_ = std::clamp(style, 0, 6);
  assigned_ |= svBorderStyle;
  StyleChanged();
}

void TcxContainerStyle::SetEdges(std::int32_t edges) {
  edges_ = edges & kAllEdges;
  assigned_ |= svEdges;
  StyleChanged();
}

void TcxContainerStyle::SetColor(std::uint32_t color) {
  color_ = color;
  assigned_ |= svColor;
  StyleChanged();
}

void TcxContainerStyle::SetAssignedValues(std::int32_t values) {
  assigned_ = values & 0xF;
  StyleChanged();
}

// ---- Painting --------------------------------------------------------------------------------

std::uint32_t LookAndFeelFace(const TcxLookAndFeel& lf, bool sunken) {
  // The order decides: a sunken face ignores the look altogether, and a native look ignores the
  // kind.
  if (sunken) return clWindow;
  if (lf.NativeStyle()) return RGB(0xF4, 0xF4, 0xF0);
  switch (lf.Kind()) {
    case lfFlat: return clBtnFace;
    case lfUltraFlat: return RGB(0xF8, 0xF8, 0xF8);
    case lfOffice11: return RGB(0xD6, 0xE6, 0xFC);
    default: return clBtnFace;
  }
}

// A rectangle under two pixels in either direction is left unpainted and unchanged. Otherwise `r`
// ends up as the inside of the frame, which callers may use to clip their text.
void PaintLookAndFeelFrame(TCanvas& canvas, RECT& r, const TcxLookAndFeel& lf, bool sunken, bool pressed) {
  if (r.Width() < 2 || r.Height() < 2) return;
  if (lf.NativeStyle()) {
    // The themed frame: a soft blue line, the corners left open.
    const std::uint32_t edge = RGB(0x7F, 0x9D, 0xB9);
    // The horizontal lines start one pixel in and stop one short, and the vertical ones do the
    // same, which leaves the four corner pixels untouched.
    Line(canvas, edge, r.left + 1, r.top, r.right - 1, r.top);
    Line(canvas, edge, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1);
    Line(canvas, edge, r.left, r.top + 1, r.left, r.bottom - 1);
    Line(canvas, edge, r.right - 1, r.top + 1, r.right - 1, r.bottom - 1);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // A sunken frame gets no fill, so the background the caller painted before stays visible.
    // Pressing a button turns the shading round, from light above dark to dark above light.
    if (!sunken) {
      FillGradient(canvas, r, pressed ? RGB(0xE0, 0xE0, 0xD8) : RGB(0xFF, 0xFF, 0xFF),
                   pressed ? RGB(0xF8, 0xF8, 0xF4) : RGB(0xE4, 0xE4, 0xDC));
    }
    return;
  }
  switch (lf.Kind()) {
    case lfFlat:
      Box(canvas, r, sunken || pressed ? 0xFF000010 : 0xFF000014);  // shadow or highlight
      if (sunken) Box(canvas, r, 0xFF00000F);
      break;
    case lfUltraFlat: Box(canvas, r, pressed ? RGB(0x31, 0x6A, 0xC5) : RGB(0x80, 0x80, 0x80)); break;
    case lfOffice11:
      Box(canvas, r, RGB(0x00, 0x2D, 0x96));
      if (!sunken)
        FillGradient(canvas, r, pressed ? RGB(0xFE, 0x91, 0x4E) : RGB(0xE3, 0xEF, 0xFF),
                     pressed ? RGB(0xFF, 0xD3, 0x8E) : RGB(0x93, 0xB5, 0xE6));
      break;
    default: DrawEdge(canvas.Handle(), r, sunken || pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST); break;
  }
}

void PaintStyleFrame(TCanvas& canvas, RECT& r, TcxContainerStyle& style) {
  // Without the assigned bit the stored border style is only a default, so the look decides; a
  // native look wins even over an assigned style.
  if (!(style.AssignedValues() & svBorderStyle) || style.LookAndFeel().NativeStyle()) {
    PaintLookAndFeelFrame(canvas, r, style.LookAndFeel(), true);
    return;
  }
  const std::int32_t edges = style.Edges();
  // The rectangle shrinks on all four sides even where an edge is not drawn, so the content keeps
  // its place whichever edges are on. The second call for ebsThick therefore draws one pixel
  // further in, making two-pixel lines.
  auto edgeLines = [&](std::uint32_t color) {
    if (edges & bTop) Line(canvas, color, r.left, r.top, r.right, r.top);
    if (edges & bBottom) Line(canvas, color, r.left, r.bottom - 1, r.right, r.bottom - 1);
    if (edges & bLeft) Line(canvas, color, r.left, r.top, r.left, r.bottom);
    if (edges & bRight) Line(canvas, color, r.right - 1, r.top, r.right - 1, r.bottom);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  };
  switch (style.BorderStyle()) {
    case ebsNone: break;
    case ebsSingle: edgeLines(RGB(0, 0, 0)); break;
    case ebsThick:
      edgeLines(RGB(0, 0, 0));
      edgeLines(RGB(0, 0, 0));
      break;
    case ebsFlat: edgeLines(0xFF000010); break;
    case ebsUltraFlat: edgeLines(RGB(0x80, 0x80, 0x80)); break;
    case ebsOffice11: edgeLines(RGB(0x00, 0x2D, 0x96)); break;
    // The edge bits 1, 2, 4 and 8 have the same values as the Windows BF_LEFT, BF_TOP, BF_RIGHT
    // and BF_BOTTOM, so the set passes straight through. BF_ADJUST makes DrawEdge shrink `r`
    // itself.
    default: DrawEdge(canvas.Handle(), r, EDGE_SUNKEN, static_cast<std::uint32_t>(edges) | BF_ADJUST); break;
  }
}

// Colours are resolved first because a system colour such as clBtnFace has no usable channels of
// its own. Each row then mixes the channels separately: from 200 to 100 over five rows, row 2
// gives 200 + (-100) * 2 / 4 = 150. The channels are signed so that a falling one works. A single
// row takes the top colour, since the divisor is kept at 1 or more, and an empty rectangle paints
// nothing.
void FillGradient(TCanvas& canvas, const RECT& r, std::uint32_t top, std::uint32_t bottom) {
  const std::uint32_t a = ui::ColorToRGB(top), b = ui::ColorToRGB(bottom);
  const std::int32_t h = std::max(1, r.Height());
  for (std::int32_t y = 0; y < r.Height(); ++y) {
    auto mix = [&](int shift) {
      const std::int32_t ca = static_cast<std::int32_t>((a >> shift) & 0xFF);
      const std::int32_t cb = static_cast<std::int32_t>((b >> shift) & 0xFF);
      return static_cast<std::uint32_t>(ca + (cb - ca) * y / std::max(1, h - 1)) & 0xFF;
    };
    canvas.Brush().SetColor(mix(0) | mix(8) << 8 | mix(16) << 16);
    canvas.FillRect({r.left, r.top + y, r.right, r.top + y + 1});
  }
}

}  // namespace pw::forms
