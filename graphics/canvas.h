// A device context over a bitmap, as small as the editor's and the window layer's drawing needs
// it: a selected brush (the fill colour) and pen (a 1-pixel line colour, solid or dotted, drawn
// in its colour or as the inverse of what is under it), a current position, rectangle fills,
// lines, single pixels and copies of other bitmaps. Colours are 0xAARRGGBB as everywhere in
// this library.
//
// Everything is clipped to the bitmap and to the clip, when one is set: a list of boxes that do
// not overlap (the caller keeps the list alive while it is set; an empty list clips everything
// away). Coordinates may lie anywhere in 32 bits, and the work done is bounded by the pixels
// inside the bitmap. 32-bit bitmaps are written directly; other formats pixel by pixel through
// the bitmap's own conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"

namespace pw::graphics {

// A box of pixels from (x1, y1) up to, not including, (x2, y2).
struct Box {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Canvas {
 public:
  explicit Canvas(Bitmap& target) : target_(target) {}

  Bitmap& target() { return target_; }
  void SetBrushColor(std::uint32_t argb) { brush_ = argb; }
  std::uint32_t BrushColor() const { return brush_; }
  void SetPenColor(std::uint32_t argb) { pen_ = argb; }
  std::uint32_t PenColor() const { return pen_; }
  // Dotted: a line sets every other pixel, starting with its first.
  void SetPenDotted(bool dotted) { dotted_ = dotted; }
  bool PenDotted() const { return dotted_; }
  // Inverting: the pen (and InvertRect) turn each pixel into its inverse (colour bits flipped,
  // alpha kept), so drawing the same line twice gives the picture back.
  void SetPenInverting(bool inverting) { inverting_ = inverting; }
  bool PenInverting() const { return inverting_; }

  // The clip: nil removes it; otherwise `count` boxes at `boxes` (kept alive by the caller).
  void SetClip(const Box* boxes, std::size_t count) {
    clip_ = boxes;
    clipCount_ = count;
    clipped_ = boxes != nullptr || count != 0;
  }
  void ClearClip() {
    clip_ = nullptr;
    clipCount_ = 0;
    clipped_ = false;
  }
  bool Clipped() const { return clipped_; }

  // Fills the pixels from (left, top) up to, not including, (right, bottom) with the brush; an
  // empty or inverted rectangle fills nothing.
  void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  // Inverts the pixels of the rectangle.
  void InvertRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  // One pixel in a colour (inside the bitmap and the clip).
  void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t argb);
  void MoveTo(std::int32_t x, std::int32_t y) {
    x_ = x;
    y_ = y;
  }
  std::int32_t PenX() const { return x_; }
  std::int32_t PenY() const { return y_; }
  // A line with the pen from the current position up to, not including, (x, y), which
  // becomes the current position. Each step along the longer axis sets one pixel; the other
  // coordinate is rounded to the nearest pixel (halves away from the start).
  void LineTo(std::int32_t x, std::int32_t y);
  // Copies `source` (converting its format) with its top-left pixel at (x, y).
  void Draw(std::int32_t x, std::int32_t y, const Bitmap& source);

 private:
  enum class Op { Fill, Invert };
  void Span(std::int32_t y, std::int32_t x1, std::int32_t x2, std::uint32_t argb, Op op);
  // A block of pixels [l, r) x [t, b) inside the bitmap and the clip.
  void Block(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t argb, Op op);
  void Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t argb, Op op);
  bool Inside(std::int32_t x, std::int32_t y) const;
  void Plot(std::int32_t x, std::int32_t y);

  Bitmap& target_;
  std::uint32_t brush_ = 0xFFFFFFFFu;  // white
  std::uint32_t pen_ = 0xFF000000u;    // black
  bool dotted_ = false, inverting_ = false;
  const Box* clip_ = nullptr;
  std::size_t clipCount_ = 0;
  bool clipped_ = false;
  std::int32_t x_ = 0, y_ = 0;
};

}  // namespace pw::graphics
