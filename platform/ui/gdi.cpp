/*
 * Keeps a process-wide, mutex-guarded table that maps numeric handles to bitmaps, contexts,
 * palettes and drawing objects, and copies pixels between the bitmaps behind them. A creation call
 * builds its object and adds it to the table; later calls look the handle up, check its type and
 * work on the shared bitmap or drawing state they find. Text calls may still be waiting to be
 * drawn, so code that reads or replaces pixels flushes them first. A bitmap and the context
 * holding it point at each other, and selection, context deletion and object deletion rely on both
 * links agreeing. Stock objects have fixed numbers outside the table, so lookups test for them
 * separately.
 */
#include "platform/ui/gdi.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "platform/kernel/library.h"
#include "platform/ui/gdi_internal.h"

namespace pw {

namespace {

// The 1 x 1 monochrome bitmap that a new memory context holds; never freed, not counted.
constexpr HBITMAP kStockBitmap = 0x10;
constexpr HDC kNoWindow = 0;
// Stock fonts, pens and brushes: kFirstStock + the stock number.
constexpr HGDIOBJ kFirstStock = 0x20;
// Covers 0x20 to 0x3F. The stock bitmap, 0x10, lies outside this range, so callers that accept it
// must compare with kStockBitmap themselves.
bool IsStockObject(HGDIOBJ handle) { return handle >= kFirstStock && handle < kFirstStock + 32; }

// One record serves all kinds of handle; type decides which of the other fields mean anything, so
// a lookup must check it before using them. The shared pointers let a caller go on using pixels,
// state or a payload after the handle has been erased.
struct Object {
  std::int32_t type = 0;
  std::shared_ptr<graphics::Bitmap> bitmap;  // OBJ_BITMAP
  // The reverse of the context's selected field. The two must change together under the lock: a
  // nonzero value blocks both deletion and selection into another context.
  HDC selectedIn = 0;                        // OBJ_BITMAP: the context holding it
  HBITMAP selected = 0;                      // OBJ_MEMDC: its bitmap (kStockBitmap at first)
  std::int32_t stretchMode = BLACKONWHITE;   // contexts
  std::vector<std::uint32_t> colors;         // OBJ_PAL
  std::shared_ptr<gdi_internal::DcState> state;  // contexts: the drawing state
  HWND window = 0;                               // OBJ_DC of a window
  std::shared_ptr<void> payload;                 // fonts, pens, brushes, regions
};

// The lock guards live and next, as well as the fields of the objects in the table. It is not
// recursive, so a function holding it must not call another that takes it, such as GetObjectType
// or BitmapPixels.
struct Handles {
  std::mutex lock;
  std::unordered_map<HGDIOBJ, Object> live;
  // Starts above the stock bitmap (0x10) and the stock range (up to 0x3F), so a new handle cannot
  // be mistaken for either.
  HGDIOBJ next = 0x100;
  std::shared_ptr<graphics::Bitmap> stock =
      std::make_shared<graphics::Bitmap>(1, 1, graphics::PixelFormat::Indexed(1, {0x000000, 0xFFFFFF}));
};

Handles& Table() {
  static Handles* table = new Handles;  // lives until exit: handles may be freed at unload
  return *table;
}

// The caller must hold the lock. Numbers count upwards instead of being reused at once, so a
// handle just freed is not found again after the next creation.
HGDIOBJ Add(Handles& t, Object object) {
  HGDIOBJ h = t.next++;
  if (t.next <= 0) t.next = 0x100;
  t.live.emplace(h, std::move(object));
  return h;
}

HBITMAP AddBitmap(graphics::Bitmap bitmap) {
  Object o;
  o.type = OBJ_BITMAP;
  o.bitmap = std::make_shared<graphics::Bitmap>(std::move(bitmap));
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return Add(t, std::move(o));
}

// The bitmap a handle names (the stock one too); nil otherwise. Called under the lock.
std::shared_ptr<graphics::Bitmap> BitmapLocked(Handles& t, HBITMAP h) {
  // The stock bitmap has no table entry, so the search below would miss it.
  if (h == kStockBitmap) return t.stock;
  auto at = t.live.find(h);
  if (at == t.live.end() || at->second.type != OBJ_BITMAP) return nullptr;
  return at->second.bitmap;
}

// The bitmap selected into a context (nil for the screen, an unknown handle or none).
std::shared_ptr<graphics::Bitmap> ContextBitmap(HDC dc, std::int32_t* mode = nullptr) {
  // Waiting text has to reach the bitmap before its pixels are handed out, or the caller would
  // read or overwrite them in the wrong order.
  gdi_internal::FlushAllText();
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(dc);
  if (at == t.live.end() || at->second.type != OBJ_MEMDC) return nullptr;
  if (mode) *mode = at->second.stretchMode;
  return BitmapLocked(t, at->second.selected);
}

// Runs a creation that may fail on the cap or the format: 0 and the last error then.
template <class Make>
HBITMAP Guarded(Make make) {
  try {
    return make();
  } catch (const graphics::GraphicsError& e) {
    // Any graphics error other than running out of memory, such as an impossible format, is
    // reported as EINVAL.
    SetLastError(e.kind() == graphics::GraphicsError::Kind::OutOfMemory ? ENOMEM : EINVAL);
  } catch (const std::bad_alloc&) {
    SetLastError(ENOMEM);
  }
  return 0;
}

}  // namespace

HBITMAP CreateBitmapHandle() { return AddBitmap(graphics::Bitmap()); }

// Negative sizes are clamped to 0 here, where CreateDIBSection refuses them.
HBITMAP CreateBitmapOfSize(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels) {
  return Guarded([&] {
    graphics::Bitmap b(width > 0 ? width : 0, height > 0 ? height : 0, graphics::PixelFormat::Rgb32());
    // Comes after the bitmap's construction, so a size over the cap has already thrown before this
    // buffer grows. It also makes the row reads below stay in range: for 2 x 3 with 4 values
    // given, two zeros are appended and the last row is 0; surplus values are dropped.
    pixels.resize(static_cast<std::size_t>(b.width()) * static_cast<std::size_t>(b.height()));
    for (std::int32_t y = 0; y < b.height(); ++y)
      b.WriteRow(y, pixels.data() + static_cast<std::size_t>(y) * b.width());
    return AddBitmap(std::move(b));
  });
}

HBITMAP CreateDIBSection(HDC, std::int32_t width, std::int32_t height, const graphics::PixelFormat& format) {
  if (width <= 0 || height <= 0) {
    SetLastError(EINVAL);
    return 0;
  }
  return Guarded([&] { return AddBitmap(graphics::Bitmap(width, height, format)); });
}

// Only a memory context supplies a format. One still holding the stock bitmap therefore gives a
// 1-bit result, while the screen, a window's context or an unknown handle leaves the 32-bit
// default.
HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height) {
  graphics::PixelFormat format = graphics::PixelFormat::Rgb32();
  if (auto b = ContextBitmap(dc)) format = b->format();
  return CreateDIBSection(dc, width, height, format);
}

// Takes over the pixels by moving them. An empty bitmap gives 0 without setting the last error.
HBITMAP CreateBitmapFrom(graphics::Bitmap bitmap) {
  if (bitmap.empty()) return 0;
  return AddBitmap(std::move(bitmap));
}

// BitmapPixels draws waiting text first, so the copy includes it. Only the copying itself can set
// the last error; an unknown handle just gives 0.
HBITMAP CopyBitmap(HBITMAP bitmap) {
  auto b = BitmapPixels(bitmap);
  if (!b) return 0;
  return Guarded([&] { return AddBitmap(graphics::Bitmap(*b)); });
}

HBITMAP CopyImage(HBITMAP bitmap, std::uint32_t type, std::int32_t cx, std::int32_t cy, std::uint32_t flags) {
  auto b = BitmapPixels(bitmap);
  if (!b || type != IMAGE_BITMAP || cx != 0 || cy != 0) {
    SetLastError(EINVAL);
    return 0;
  }
  return Guarded(
      [&] { return AddBitmap((flags & LR_MONOCHROME) ? graphics::MonochromeCopy(*b) : graphics::Bitmap(*b)); });
}

// Erasing drops the table's reference only; pixels obtained earlier through BitmapPixels live
// until their last holder lets go.
bool DeleteObject(HGDIOBJ handle) {
  if (IsStockObject(handle)) return true;
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(handle);
  if (at == t.live.end()) return false;
  if (at->second.type == OBJ_DC || at->second.type == OBJ_MEMDC) return false;
  // Freeing a selected bitmap would leave the context naming a handle that no longer exists. It
  // must first be replaced with SelectObject, or its context deleted.
  if (at->second.type == OBJ_BITMAP && at->second.selectedIn != 0) return false;
  t.live.erase(at);
  return true;
}

bool IsGdiObject(HGDIOBJ handle) {
  // Not all 32 numbers need name an object, so being in the range is not enough: handle 0x31 is
  // valid only if stock number 17 has a type.
  if (IsStockObject(handle)) return gdi_internal::StockType(handle - kFirstStock) != 0;
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return t.live.count(handle) != 0;
}

std::int32_t GdiObjectCount() {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return static_cast<std::int32_t>(t.live.size());
}

std::int32_t GetObjectType(HGDIOBJ handle) {
  if (handle == kStockBitmap) return OBJ_BITMAP;
  if (IsStockObject(handle)) return gdi_internal::StockType(handle - kFirstStock);
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(handle);
  return at == t.live.end() ? 0 : at->second.type;
}

std::shared_ptr<graphics::Bitmap> BitmapPixels(HBITMAP bitmap) {
  gdi_internal::FlushAllText();
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return BitmapLocked(t, bitmap);
}

// On failure the output is left untouched. The bits pointer refers to the bitmap's own storage,
// not to a copy, so it must not be used after the bitmap is gone.
bool GetObject(HBITMAP bitmap, BITMAP& out) {
  auto b = BitmapPixels(bitmap);
  if (!b) return false;
  out = BITMAP{};
  out.bmWidth = b->width();
  out.bmHeight = b->height();
  out.bmWidthBytes = static_cast<std::int32_t>(b->stride());
  out.bmBitsPixel = static_cast<std::uint16_t>(b->format().bitCount);
  out.bmBits = b->Bytes().empty() ? nullptr : b->Bytes().data();
  return true;
}

bool GetBitmapFormat(HBITMAP bitmap, graphics::PixelFormat& out) {
  auto b = BitmapPixels(bitmap);
  if (!b) return false;
  out = b->format();
  return true;
}

bool GetBitmapData(HBITMAP handle, BitmapData& data) {
  gdi_internal::FlushAllText();
  auto b = BitmapPixels(handle);
  if (!b) return false;
  data.width = b->width();
  data.height = b->height();
  data.pixels = b->ToArgb();
  // Clears the alpha byte to give the promised 0x00RRGGBB: 0xFF123456 becomes 0x00123456.
  // DrawTransparent depends on this to compare colours without alpha.
  for (auto& p : data.pixels) p &= 0xFFFFFF;
  return true;
}

// Each call makes a new context that counts as a live handle until ReleaseDC; DeleteObject and
// DeleteDC both refuse it.
HDC GetDC(std::int32_t window) {
  if (window != kNoWindow) return 0;
  Object o;
  o.type = OBJ_DC;
  o.state = gdi_internal::NewDcState();
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return Add(t, std::move(o));
}

// The window argument is ignored. Screen and window contexts are both OBJ_DC and are freed here; a
// memory context gives 0.
std::int32_t ReleaseDC(std::int32_t, HDC dc) {
  std::shared_ptr<gdi_internal::DcState> state;
  {
    Handles& t = Table();
    std::lock_guard guard(t.lock);
    auto at = t.live.find(dc);
    if (at == t.live.end() || at->second.type != OBJ_DC) return 0;
    // Moving the state out keeps it alive past the erase, so waiting text can be drawn after the
    // lock is released.
    state = std::move(at->second.state);
    t.live.erase(at);
  }
  if (state) gdi_internal::FlushDc(*state);
  return 1;
}

// The context passed in is only checked for validity; nothing is copied from it. The new one
// starts with its own drawing state aimed at the shared stock bitmap.
HDC CreateCompatibleDC(HDC dc) {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  if (dc != 0) {
    auto at = t.live.find(dc);
    if (at == t.live.end() || (at->second.type != OBJ_DC && at->second.type != OBJ_MEMDC)) return 0;
  }
  Object o;
  o.type = OBJ_MEMDC;
  o.selected = kStockBitmap;
  o.state = gdi_internal::NewDcState();
  gdi_internal::SetDcTarget(*o.state, t.stock, {}, std::nullopt);
  return Add(t, std::move(o));
}

bool DeleteDC(HDC dc) {
  std::shared_ptr<gdi_internal::DcState> state;
  {
    Handles& t = Table();
    std::lock_guard guard(t.lock);
    auto at = t.live.find(dc);
    if (at == t.live.end() || at->second.type != OBJ_MEMDC) return false;
    // Clears the bitmap's side of the link, so that it can be selected or freed again. The stock
    // bitmap is not in the table, so nothing is found for it.
    auto held = t.live.find(at->second.selected);
    if (held != t.live.end()) held->second.selectedIn = 0;
    state = std::move(at->second.state);
    t.live.erase(at);
  }
  if (state) gdi_internal::FlushDc(*state);
  return true;
}

// Sends fonts, pens and brushes to the drawing state and regions to the clip; what remains is
// treated as a bitmap. For example, selecting bitmap 0x101 into a new context 0x100 answers 0x10
// and marks 0x101 as held by 0x100; selecting 0x102 next answers 0x101 and releases it, after
// which 0x101 can be deleted.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // Must run before the lock is taken below, since GetObjectType locks the same mutex.
  const std::int32_t kind = GetObjectType(object);
  if (kind == OBJ_FONT || kind == OBJ_PEN || kind == OBJ_BRUSH) {
    gdi_internal::DcState* state = gdi_internal::StateOf(dc);
    auto payload = gdi_internal::PayloadOf(object, kind);
    if (!state || !payload) return 0;
    return gdi_internal::SelectDrawingObject(*state, kind, object, payload);
  }
  if (kind == OBJ_REGION) return SelectClipRgn(dc, object);
  Handles& t = Table();
  std::unique_lock guard(t.lock);
  auto context = t.live.find(dc);
  if (context == t.live.end() || context->second.type != OBJ_MEMDC) return 0;
  const HBITMAP previous = context->second.selected;
  // Without this early answer, reselecting the current bitmap would fail below, because it is
  // already marked as selected.
  if (object == previous) return previous;
  // The stock bitmap may sit in several contexts at once, so it skips the ownership check. For
  // others the checks finish before the first change, so a failure leaves the old selection
  // intact.
  if (object != kStockBitmap) {
    auto bitmap = t.live.find(object);
    if (bitmap == t.live.end() || bitmap->second.type != OBJ_BITMAP || bitmap->second.selectedIn != 0) return 0;
    bitmap->second.selectedIn = dc;
  }
  auto old = t.live.find(previous);
  if (old != t.live.end()) old->second.selectedIn = 0;
  context->second.selected = object;
  // Holds a share of the state and pixels, so both outlive the unlock even if the handles are
  // freed meanwhile.
  auto state = context->second.state;
  auto pixels = BitmapLocked(t, object);
  guard.unlock();
  if (state) {
    // Waiting text belongs to the old bitmap, so it must be drawn before the target changes.
    gdi_internal::FlushDc(*state);
    gdi_internal::SetDcTarget(*state, std::move(pixels), {}, std::nullopt);
  }
  return previous;
}

std::int32_t SetStretchBltMode(HDC dc, std::int32_t mode) {
  // Stored modes thus stay between 1 and 4, which leaves 0 free to mean failure.
  if (mode < 1 || mode > 4) return 0;
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(dc);
  if (at == t.live.end() || (at->second.type != OBJ_MEMDC && at->second.type != OBJ_DC)) return 0;
  const std::int32_t previous = at->second.stretchMode;
  at->second.stretchMode = mode;
  return previous;
}

std::int32_t GetStretchBltMode(HDC dc) {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(dc);
  if (at == t.live.end() || (at->second.type != OBJ_MEMDC && at->second.type != OBJ_DC)) return 0;
  return at->second.stretchMode;
}

// Copies in device coordinates: each context's offset is added to the logical position. With a
// clip, the target rectangle is cut by each clip box and the source start moves by the same
// amount. For x 10, offset 5, w 20 and a box from 20 to 30, the target spans 15 to 35, is cut to
// 20 to 30, and the source starts 5 pixels further right.
bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src, std::int32_t sx,
            std::int32_t sy, DWORD rop) {
  if (rop != SRCCOPY) return false;
  gdi_internal::DcState* to = gdi_internal::StateOf(dst);
  gdi_internal::DcState* from = gdi_internal::StateOf(src);
  if (!to || !from) return false;
  // Recorded with the coordinates as passed, before the offsets are added.
  gdi_internal::RecordLine(*to, "blit " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                                    std::to_string(h) + " " + std::to_string(sx) + " " + std::to_string(sy));
  // Both bitmaps may have text waiting: the source must show it, and on the target it must end up
  // beneath the copied pixels.
  gdi_internal::FlushAllText();
  const auto& target = gdi_internal::DcBitmap(*to);
  const auto& source = gdi_internal::DcBitmap(*from);
  if (!target || !source) return false;
  const POINT d = gdi_internal::DcOffset(*to), s = gdi_internal::DcOffset(*from);
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(*to, whole);
  if (whole) {
    graphics::CopyPixels(*source, sx + s.x, sy + s.y, w, h, *target, x + d.x, y + d.y);
    return true;
  }
  for (const graphics::Box& b : clip.Boxes()) {
    // The sums are made in 64 bits, since a position plus offset plus width may not fit in 32.
    // Once cut to the box, the edges fit again.
    const std::int64_t l = std::max<std::int64_t>(std::int64_t{x} + d.x, b.x1);
    const std::int64_t t = std::max<std::int64_t>(std::int64_t{y} + d.y, b.y1);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t{x} + d.x + w, b.x2);
    const std::int64_t bt = std::min<std::int64_t>(std::int64_t{y} + d.y + h, b.y2);
    if (l >= r || t >= bt) continue;
    const std::int64_t ox = l - (std::int64_t{x} + d.x), oy = t - (std::int64_t{y} + d.y);
    graphics::CopyPixels(*source, static_cast<std::int32_t>(sx + s.x + ox), static_cast<std::int32_t>(sy + s.y + oy),
                         static_cast<std::int32_t>(r - l), static_cast<std::int32_t>(bt - t), *target,
                         static_cast<std::int32_t>(l), static_cast<std::int32_t>(t));
  }
  return true;
}

bool StretchBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src, std::int32_t sx,
                std::int32_t sy, std::int32_t sw, std::int32_t sh, DWORD rop) {
  if (rop != SRCCOPY || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return false;
  std::int32_t mode = 0;
  auto to = ContextBitmap(dst, &mode);
  auto from = ContextBitmap(src);
  if (!to || !from) return false;
  // Equal sizes need no scaling, so the stretch mode plays no part.
  if (w == sw && h == sh) {
    graphics::CopyPixels(*from, sx, sy, w, h, *to, x, y);
    return true;
  }
  // The target's mode decides. Only HALFTONE averages; the other three modes, including the
  // initial BLACKONWHITE, take the nearest pixel.
  graphics::StretchPixels(*from, {sx, sy, sw, sh}, *to, {x, y, w, h},
                          mode == HALFTONE ? graphics::StretchMode::AreaAverage : graphics::StretchMode::Nearest);
  return true;
}

COLORREF GetPixel(HDC dc, std::int32_t x, std::int32_t y) {
  gdi_internal::DcState* state = gdi_internal::StateOf(dc);
  if (!state) return CLR_INVALID;
  gdi_internal::FlushAllText();
  const auto& b = gdi_internal::DcBitmap(*state);
  const POINT o = gdi_internal::DcOffset(*state);
  // Widened so that a coordinate near the 32-bit limit plus the origin cannot wrap round into the
  // bitmap and pass the bounds check.
  const std::int64_t px = std::int64_t{x} + o.x, py = std::int64_t{y} + o.y;
  if (!b || px < 0 || py < 0 || px >= b->width() || py >= b->height()) return CLR_INVALID;
  return ArgbToColorRef(b->GetPixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
}

HPALETTE CreatePaletteOf(std::vector<std::uint32_t> colors) {
  Object o;
  o.type = OBJ_PAL;
  o.colors = std::move(colors);
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return Add(t, std::move(o));
}

HPALETTE CreateHalftonePalette(HDC) { return CreatePaletteOf(graphics::HalftonePalette()); }

bool GetPaletteColors(HPALETTE palette, std::vector<std::uint32_t>& colors) {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(palette);
  if (at == t.live.end() || at->second.type != OBJ_PAL) return false;
  colors = at->second.colors;
  return true;
}

HBITMAP CopyImage(HBITMAP handle) { return CopyBitmap(handle); }

// Works from a copy of the source pixels and writes straight into the target bitmap, so no
// context's origin or clip applies.
bool DrawTransparent(HBITMAP target, HBITMAP source, std::int32_t x, std::int32_t y) {
  BitmapData src;
  if (target == source || !GetBitmapData(source, src)) return false;
  auto dst = BitmapPixels(target);
  if (!dst) return false;
  // An empty source has no bottom-left pixel to read, so it counts as drawn.
  if (src.width == 0 || src.height == 0) return true;
  // Rows run from the top, so the first pixel of the last row is the bottom-left one: index 8 for
  // a source 4 wide and 3 high.
  const std::uint32_t transparent =
      src.pixels[static_cast<std::size_t>(src.height - 1) * static_cast<std::size_t>(src.width)];
  for (std::int32_t row = 0; row < src.height; ++row) {
    const std::int32_t ty = y + row;
    if (ty < 0 || ty >= dst->height()) continue;
    for (std::int32_t col = 0; col < src.width; ++col) {
      const std::int32_t tx = x + col;
      if (tx < 0 || tx >= dst->width()) continue;
      const std::uint32_t pixel = src.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(src.width) + col];
      if (pixel == transparent) continue;
      // The source's alpha was removed when it was read, so drawn pixels are written as fully
      // opaque.
      dst->SetPixel(tx, ty, 0xFF000000u | pixel);
    }
  }
  return true;
}

namespace gdi_internal {

// The table entry owns the state; the pointer must not be kept beyond the ReleaseDC or DeleteDC
// that erases the context.
DcState* StateOf(HDC dc) {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(dc);
  if (at == t.live.end() || (at->second.type != OBJ_DC && at->second.type != OBJ_MEMDC)) return nullptr;
  return at->second.state.get();
}

// The payload is untyped, so the match on type is what lets the caller cast it to the right class.
std::shared_ptr<void> PayloadOf(HGDIOBJ handle, std::int32_t type) {
  if (IsStockObject(handle)) return StockPayload(handle - kFirstStock, type);
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(handle);
  if (at == t.live.end() || at->second.type != type) return nullptr;
  return at->second.payload;
}

HGDIOBJ AddPayload(std::int32_t type, std::shared_ptr<void> payload) {
  Object o;
  o.type = type;
  o.payload = std::move(payload);
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return Add(t, std::move(o));
}

// Stored as OBJ_DC like the screen, so StateOf and ReleaseDC treat both alike; only the window
// field tells them apart.
HDC AddWindowDc(HWND window, std::shared_ptr<DcState> state) {
  Object o;
  o.type = OBJ_DC;
  o.window = window;
  o.state = std::move(state);
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  return Add(t, std::move(o));
}

// Answers 0 for the screen as well as for a memory context or an unknown handle.
HWND WindowOfDc(HDC dc) {
  Handles& t = Table();
  std::lock_guard guard(t.lock);
  auto at = t.live.find(dc);
  return at == t.live.end() || at->second.type != OBJ_DC ? 0 : at->second.window;
}

}  // namespace gdi_internal

// Creates nothing: the handle is computed, so DEFAULT_GUI_FONT (17) gives 0x31 on each call and
// GdiObjectCount does not change.
HGDIOBJ GetStockObject(std::int32_t which) { return gdi_internal::StockPayload(which, 0) ? kFirstStock + which : 0; }

}  // namespace pw
