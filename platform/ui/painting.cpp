/*
 * Turns stale areas of a window into WM_PAINT and clipped drawing contexts, and copies the
 * resulting pixels out. Invalidation marks a window's update region, UpdateWindow delivers
 * WM_PAINT, BeginPaint takes the region as the clip of a context, and EndPaint gives that context
 * back. Contexts draw straight into the top-level window's bitmap, so a child's coordinates are
 * shifted by its corner there. BeginPaint reuses one cached context per window, while GetDC and
 * GetWindowDC make a new one. Captures flush pending text first, then read the bitmaps under the
 * layer's lock.
 */
#include "platform/ui/painting.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "graphics/blit.h"
#include "platform/kernel/library.h"
#include "platform/ui/colors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_state.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

// ---- Paint cycle ----------------------------------------------------------------------------

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  Window* w = Mine(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Invalidate(w, rect, erase, true);
  return true;
}

bool ValidateRect(HWND window, const RECT* rect) {
  Window* w = Mine(window);
  if (!w) return false;
  if (rect) w->update.Subtract(*rect);
  else w->update.Clear();
  // A leftover erase request would otherwise make a later invalidation that asked for no erasing
  // send WM_ERASEBKGND.
  if (w->update.Empty()) w->erase = false;
  return true;
}

// The third argument is ignored and the region stays as it is. The answer is a bounding box: stale
// parts 0,0,10,10 and 50,50,60,60 give 0,0,60,60.
bool GetUpdateRect(HWND window, RECT* rect, bool) {
  Window* w = Mine(window);
  if (!w) return false;
  if (rect) *rect = w->update.Extents();
  return !w->update.Empty();
}

bool UpdateWindow(HWND window) {
  Window* w = Mine(window);
  if (!w) return false;
  // A pending frame alone is enough for WM_PAINT, because BeginPaint is what sends WM_NCPAINT.
  // Nothing is cleared here; that is left to the window's procedure.
  if (!w->update.Empty() || w->frame) Deliver(window, WM_PAINT, 0, 0);
  // Children too, so that the whole window is up to date.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) UpdateWindow(c);
  return true;
}

bool RedrawWindow(HWND window, const RECT* rect, HRGN region, unsigned flags) {
  Window* w = Mine(window);
  if (!w) return false;
  RECT box;
  // A region takes precedence over `rect`, but only by its bounding box, so pixels between its
  // parts are redrawn too.
  if (region && GetRgnBox(region, box) != ERROR) rect = &box;
  if (flags & RDW_INVALIDATE) {
    Invalidate(w, rect, (flags & RDW_ERASE) != 0, true);
    if (flags & RDW_FRAME) {
      w->frame = true;
      MarkDirty(w);
    }
  }
  // Validation follows invalidation, so with both flags the same area ends up valid; the immediate
  // paint comes last and sees the result of both.
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_UPDATENOW) UpdateWindow(window);
  return true;
}

namespace {

// A context over the window's top-level bitmap: its client area or the whole window, clipped to
// what shows (and to `extra`, in the window's own coordinates, when given).
HDC MakeDc(Window* w, bool client, const ui::Region* extra, bool cached) {
  Window* root = nullptr;
  const POINT corner = CornerInRoot(w, &root);
  if (!root || !root->backing) return 0;
  ui::Region visible = VisiblePart(w, client);
  // Client coordinates start inside the frame: a corner at 10,20 with insets 4 and 24 gives the
  // origin 14,44, and an `extra` of 0,0,50,30 becomes 14,44,64,74 in the bitmap.
  const POINT origin{corner.x + (client ? w->insets.left : 0), corner.y + (client ? w->insets.top : 0)};
  if (extra) {
    ui::Region e = *extra;
    e.Offset(origin.x, origin.y);
    visible.Intersect(e);
  }
  // The cached context is retargeted on each use, since the window may have moved or its bitmap
  // changed. While it is in use, a nested BeginPaint falls through to a separate context that is
  // not cached.
  if (cached && w->cachedDc && !w->cachedInUse) {
    gdi_internal::SetDcTarget(*w->cachedState, root->backing, origin, std::move(visible));
    w->cachedInUse = true;
    return w->cachedDc;
  }
  auto state = gdi_internal::NewDcState();
  gdi_internal::SetDcTarget(*state, root->backing, origin, std::move(visible));
  if (cached && !w->cachedDc) {
    w->cachedState = state;
    w->cachedDc = gdi_internal::AddWindowDc(w->handle, state);
    w->cachedInUse = true;
    return w->cachedDc;
  }
  return gdi_internal::AddWindowDc(w->handle, std::move(state));
}

// ReleaseDC of a window's cached context: kept for the next paint (true); false for others.
bool ReleaseCachedWindowDc(HWND window, HDC dc) {
  Window* w = Mine(window);
  if (!w || w->cachedDc != dc || !w->cachedInUse) return false;
  // Flushed before the reset, while the state that the pending output was drawn with is still in
  // place.
  gdi_internal::FlushDc(*w->cachedState);
  w->cachedInUse = false;
  // Fonts, colours and clips do not carry over to the next use.
  gdi_internal::ResetDcState(*w->cachedState);
  return true;
}

}  // namespace

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  if (w->frame) {
    w->frame = false;
    Deliver(window, WM_NCPAINT, 1, 0);
  }
  // The region and the erase flag are taken before WM_ERASEBKGND goes out, so whatever the
  // handlers invalidate from here on collects for the next paint.
  ui::Region update = std::move(w->update);
  w->update = ui::Region();
  const bool erase = w->erase;
  w->erase = false;
  HDC dc = MakeDc(w, true, &update, true);
  if (!dc) return 0;
  bool erased = false;
  if (erase) erased = Deliver(window, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0) != 0;
  // fErase stays true only when erasing was asked for and the procedure answered 0 to
  // WM_ERASEBKGND, which leaves the background to the painter.
  if (paint) {
    paint->hdc = dc;
    paint->fErase = erase && !erased;
    paint->rcPaint = update.Extents();
  }
  return dc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return false;
  return ReleaseDC(window, paint->hdc) != 0;
}

HDC GetDC(HWND window) {
  // The cast picks the overload for the screen; passing `window` itself would call this function
  // again.
  if (window == 0) return GetDC(static_cast<std::int32_t>(0));
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  return MakeDc(w, true, nullptr, false);
}

HDC GetWindowDC(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return 0;
  return MakeDc(w, false, nullptr, false);
}

std::int32_t ReleaseDC(HWND window, HDC dc) {
  // The cached context is only marked free and keeps its handle; other contexts go to the general
  // release.
  if (ReleaseCachedWindowDc(window, dc)) return 1;
  return ReleaseDC(static_cast<std::int32_t>(0), dc);
}

// ---- Captures ------------------------------------------------------------------------------

namespace {

// Inverts the thread's shown caret in `out`, the copy of `area` (root coordinates) of a capture of
// `captured`: where the caret's window shows, when that window is the captured one or lies inside
// it (an edit of a form captured whole shows where typing goes).
void InvertShownCaret(const Window* captured, const RECT& area, graphics::Bitmap& out) {
  if (!tCaret.window || tCaret.hidden != 0) return;
  const Window* owner = Any(tCaret.window);
  // Climbs from the caret's window through WS_CHILD links only, so a popup that merely has the
  // captured window as its parent does not count as inside it.
  const Window* at = owner;
  while (at && at != captured) at = at->parent && (at->style & WS_CHILD) ? Any(at->parent) : nullptr;
  if (!at) return;
  Window* root = nullptr;
  const POINT corner = CornerInRoot(owner, &root);
  ui::Region shown = VisiblePart(owner, true);
  shown.Intersect(Offset(tCaret.rect, corner.x + owner->insets.left, corner.y + owner->insets.top));
  // Clipping to `area` also keeps the writes below within `out`, whose pixel 0,0 is the area's
  // corner: with area.left 100, x 105 is column 5.
  shown.Intersect(area);
  for (const graphics::Box& box : shown.Boxes())
    for (std::int32_t y = box.y1; y < box.y2; ++y) {
      // The XOR flips the three colour bytes and leaves the top byte alone. It touches only the
      // copy, never the window's bitmap.
      auto* row = reinterpret_cast<std::uint32_t*>(out.Row(y - area.top));
      for (std::int32_t x = box.x1; x < box.x2; ++x) row[x - area.left] ^= 0x00FFFFFFu;
    }
}

}  // namespace

graphics::Bitmap CaptureWindow(HWND window, bool clientOnly) {
  // Text still held back has to reach the bitmap before it is copied, or the capture would lack
  // it.
  gdi_internal::FlushAllText();
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return {};
  Window* root = nullptr;
  POINT c = CornerInRoot(w, &root);
  if (!root || !root->backing) return {};
  // Starts in window coordinates, narrows to the client area if asked, then moves to the place in
  // the top-level bitmap.
  RECT r{0, 0, w->rect.Width(), w->rect.Height()};
  if (clientOnly) r = Offset(ClientOf(w), w->insets.left, w->insets.top);
  r = Offset(r, c.x, c.y);
  graphics::Bitmap out(std::max(0, r.Width()), std::max(0, r.Height()), graphics::PixelFormat::Rgb32());
  graphics::CopyPixels(*root->backing, r.left, r.top, r.Width(), r.Height(), out, 0, 0);
  InvertShownCaret(w, r, out);
  return out;
}

graphics::Bitmap CaptureScreen(const RECT& rect) {
  gdi_internal::FlushAllText();
  Layer& l = L();
  std::lock_guard guard(l.lock);
  graphics::Bitmap out(std::max(0, rect.Width()), std::max(0, rect.Height()), graphics::PixelFormat::Rgb32());
  const std::uint32_t desktop = ColorRefToArgb(ui::GetSysColor(1)) & 0xFFFFFFu;
  for (std::int32_t y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out.Row(y));
    std::fill(row, row + out.width(), desktop);
  }
  // Walks the list from its end so that windows nearer the front are copied later and cover those
  // behind.
  for (auto at = l.topLevel.rbegin(); at != l.topLevel.rend(); ++at) {
    Window* w = Any(*at);
    if (!w || !(w->style & WS_VISIBLE) || !w->backing) continue;
    // A window at left 150 in a capture starting at 100 lands at column 50.
    graphics::CopyPixels(*w->backing, 0, 0, w->backing->width(), w->backing->height(), out, w->rect.left - rect.left,
                         w->rect.top - rect.top);
  }
  return out;
}

}  // namespace pw
