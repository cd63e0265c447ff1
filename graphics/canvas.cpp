/*
 * Draws rectangles, lines, single pixels and other bitmaps onto the target bitmap. Fills and
 * inversions are cut to the bitmap and the clip boxes in Rect, or tested pixel by pixel in Inside,
 * and end in Span, which expects coordinates that are already clipped. Draw leaves the pixel work
 * to CopyPixels, one call per clip box that it meets. LineTo starts where the previous MoveTo or
 * LineTo ended, so the order of those calls shapes the drawing.
 */
#include "graphics/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/blit.h"

namespace pw::graphics {

namespace {

bool Direct32(const Bitmap& b) { return b.format().bitCount == 32 && b.format().compression == Compression::Rgb; }

}  // namespace

// One row's pixels [x1, x2) of row y, already inside the bitmap and the clip.
void Canvas::Span(std::int32_t y, std::int32_t x1, std::int32_t x2, std::uint32_t argb, Op op) {
  if (x1 >= x2) return;
  if (Direct32(target_)) {
    auto* row = reinterpret_cast<std::uint32_t*>(target_.Row(y));
    if (op == Op::Fill) {
      // A format without alpha gets a zero top byte, whatever alpha the colour carries.
      const std::uint32_t v = target_.format().alpha ? argb : (argb & 0xFFFFFFu);
      std::fill(row + x1, row + x2, v);
    } else {
      for (std::int32_t x = x1; x < x2; ++x) row[x] ^= 0xFFFFFFu;
    }
    return;
  }
  for (std::int32_t x = x1; x < x2; ++x)
    target_.SetPixel(x, y, op == Op::Fill ? argb : (target_.GetPixel(x, y) ^ 0xFFFFFFu));
}

void Canvas::Block(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t argb, Op op) {
  // Drawn without a test, so the caller must pass a block with at least one row; Rect drops empty
  // ones first.
  Span(t, l, r, argb, op);
  // Inverted rows cannot be copied from the first, because each depends on the pixels it already
  // holds.
  if (op != Op::Fill || !Direct32(target_)) {
    for (std::int32_t y = t + 1; y < b; ++y) Span(y, l, r, argb, op);
    return;
  }
  // A filled block: the first row is filled, the others are copies of it.
  const std::uint8_t* first = target_.Row(t) + static_cast<std::size_t>(l) * 4;
  const std::size_t bytes = static_cast<std::size_t>(r - l) * 4;
  for (std::int32_t y = t + 1; y < b; ++y) std::memcpy(target_.Row(y) + static_cast<std::size_t>(l) * 4, first, bytes);
}

void Canvas::Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t argb,
                  Op op) {
  const std::int32_t l = std::max(left, 0), r = std::min(right, target_.width());
  const std::int32_t t = std::max(top, 0), b = std::min(bottom, target_.height());
  if (l >= r || t >= b) return;
  if (!clipped_) {
    Block(l, t, r, b, argb, op);
    return;
  }
  // The boxes must not overlap: an inversion would hit the shared pixels twice and restore them.
  for (std::size_t i = 0; i < clipCount_; ++i) {
    const Box& c = clip_[i];
    const std::int32_t cl = std::max(l, c.x1), cr = std::min(r, c.x2);
    const std::int32_t ct = std::max(t, c.y1), cb = std::min(b, c.y2);
    if (cl >= cr || ct >= cb) continue;
    Block(cl, ct, cr, cb, argb, op);
  }
}

void Canvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  Rect(left, top, right, bottom, brush_, Op::Fill);
}

void Canvas::InvertRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  Rect(left, top, right, bottom, 0, Op::Invert);
}

bool Canvas::Inside(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= target_.width() || y >= target_.height()) return false;
  if (!clipped_) return true;
  for (std::size_t i = 0; i < clipCount_; ++i) {
    const Box& c = clip_[i];
    if (x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2) return true;
  }
  return false;
}

void Canvas::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t argb) {
  if (Inside(x, y)) Span(y, x, x + 1, argb, Op::Fill);
}

void Canvas::Plot(std::int32_t x, std::int32_t y) {
  if (Inside(x, y)) Span(y, x, x + 1, pen_, inverting_ ? Op::Invert : Op::Fill);
}

void Canvas::LineTo(std::int32_t x, std::int32_t y) {
  // 64 bits, because the distance between two 32-bit coordinates can need 33.
  const std::int64_t x0 = x_, y0 = y_;
  const std::int64_t dx = static_cast<std::int64_t>(x) - x0, dy = static_cast<std::int64_t>(y) - y0;
  x_ = x;
  y_ = y;
  const bool alongX = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t n = alongX ? std::llabs(dx) : std::llabs(dy);  // pixels: steps 0 .. n - 1
  if (n == 0) return;
  const std::int64_t major0 = alongX ? x0 : y0, step = (alongX ? dx : dy) < 0 ? -1 : 1;
  const std::int64_t minor0 = alongX ? y0 : x0, minorDelta = alongX ? dy : dx;
  const std::int64_t extent = alongX ? target_.width() : target_.height();
  // Only the steps whose major coordinate lies inside the bitmap can draw.
  std::int64_t kFrom = 0, kTo = n;  // [kFrom, kTo)
  if (step > 0) {
    // Skips straight to the visible steps. Going right from x = -5 on a bitmap 100 wide, k runs
    // from 5 to 104; going left from x = 120, it runs from 21 to 120, which is x = 99 down to 0.
    kFrom = std::max<std::int64_t>(kFrom, -major0);
    kTo = std::min<std::int64_t>(kTo, extent - major0);
  } else {
    kFrom = std::max<std::int64_t>(kFrom, major0 - (extent - 1));
    kTo = std::min<std::int64_t>(kTo, major0 + 1);
  }
  const std::int64_t minorExtent = alongX ? target_.height() : target_.width();
  for (std::int64_t k = kFrom; k < kTo; ++k) {
    // The parity counts from the line's true start, so cutting off its beginning does not shift
    // the dots.
    if (dotted_ && (k & 1)) continue;
    const std::int64_t major = major0 + k * step;
    // Nearest pixel: (2 k |d| + n) div 2n, signed like the delta; the product of two 33-bit
    // spans needs more than 64 bits.
    const std::int64_t off = static_cast<std::int64_t>(
        (static_cast<__int128>(2 * k) * std::llabs(minorDelta) + n) / (static_cast<__int128>(2) * n));
    // For a line from (0, 0) to (4, 2) the offsets for k = 0..3 are 0, 1, 1, 2. A negative delta
    // gives the mirror image, as the rounding works on the absolute value.
    const std::int64_t minor = minor0 + (minorDelta < 0 ? -off : off);
    // Goes on instead of stopping, since the line may enter the bitmap at a later step.
    if (minor < 0 || minor >= minorExtent) continue;
    Plot(static_cast<std::int32_t>(alongX ? major : minor), static_cast<std::int32_t>(alongX ? minor : major));
  }
}

void Canvas::Draw(std::int32_t x, std::int32_t y, const Bitmap& source) {
  if (!clipped_) {
    CopyPixels(source, 0, 0, source.width(), source.height(), target_, x, y);
    return;
  }
  for (std::size_t i = 0; i < clipCount_; ++i) {
    const Box& c = clip_[i];
    // 64 bits, as x plus the source width may pass the 32-bit range.
    const std::int64_t l = std::max<std::int64_t>(x, c.x1), t = std::max<std::int64_t>(y, c.y1);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t{x} + source.width(), c.x2);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{y} + source.height(), c.y2);
    if (l >= r || t >= b) continue;
    // The source offset is how far the box cuts into the picture: with x = -3 and a box from 0,
    // copying starts at source column 3.
    CopyPixels(source, static_cast<std::int32_t>(l - x), static_cast<std::int32_t>(t - y),
               static_cast<std::int32_t>(r - l), static_cast<std::int32_t>(b - t), target_,
               static_cast<std::int32_t>(l), static_cast<std::int32_t>(t));
  }
}

}  // namespace pw::graphics
