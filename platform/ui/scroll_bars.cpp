/*
 * Keeps each window's two scroll bars and turns their range, page and position into pixels. A
 * setter changes the Bar in the window, and the style bit where visibility changes, then marks the
 * frame for repainting; it draws nothing itself. DrawScrollBars paints later from that stored
 * state. Painting and GetScrollBarInfo share BarRect and PartsOf, so the reported geometry matches
 * the drawn one. BarRect depends on the window's insets, which must be recomputed after a style
 * change, as FrameChanged does.
 */
#include "platform/ui/scroll_bars.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/ui/colors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_state.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

namespace {

// ---- Scroll-bar geometry ---------------------------------------------------------------------

// A bar's rectangle in window coordinates (beside the client area, inside the window); empty
// when it does not show or has no room for its thickness.
RECT BarRect(const Window* w, int bar) {
  // The insets move the client area into window coordinates. With insets of 2 and a client area 0,
  // 0 .. 100, 50, the vertical bar spans x 102 .. 119 and y 2 .. 52.
  const RECT c = Offset(ClientOf(w), w->insets.left, w->insets.top);
  const RECT whole{0, 0, w->rect.Width(), w->rect.Height()};
  RECT r;
  if (bar == SB_VERT) {
    if (!(w->style & WS_VSCROLL)) return {};
    r = {c.right, c.top, c.right + kScrollBarSize, c.bottom};
  } else {
    if (!(w->style & WS_HSCROLL)) return {};
    r = {c.left, c.bottom, c.right, c.bottom + kScrollBarSize};
  }
  // Clipping to the window can cut the thickness: if that window were 110 wide, 102 .. 110 would
  // leave 8 of the 17 pixels, and the bar counts as empty.
  r = {std::max(r.left, whole.left), std::max(r.top, whole.top), std::min(r.right, whole.right),
       std::min(r.bottom, whole.bottom)};
  // A bar squeezed below its thickness has no room.
  if (r.Empty() || (bar == SB_VERT ? r.Width() : r.Height()) < kScrollBarSize) return {};
  return r;
}

// Equal thumb offsets mean that there is no thumb; DrawBars tests for that.
struct BarParts {
  std::int32_t length = 0, button = 0, thumbTop = 0, thumbBottom = 0;  // along the bar, from its start
};

// The arrow buttons and the thumb of a bar `length` pixels long.
BarParts PartsOf(const Bar& b, std::int32_t length) {
  BarParts p;
  p.length = length;
  // A short bar shares its length between the buttons: 20 pixels give two of 10 and no track.
  p.button = std::min(kScrollBarSize, length / 2);
  const std::int32_t track = length - 2 * p.button;
  const std::int64_t range = static_cast<std::int64_t>(b.max) - b.min;
  if (track <= 0 || range <= 0) return p;
  const std::int64_t page = b.page;
  // The range includes both ends, hence + 1. For a 134 pixel bar, range 0 .. 99 and page 25, the
  // track is 100 and the thumb 100 * 25 / 100 = 25. Page 0 gives a thumb of kScrollBarSize.
  std::int64_t thumb = page > 0 ? track * page / (range + 1) : kScrollBarSize;
  // At least 8 pixels, or the whole track where that is shorter, which also keeps the lower bound
  // from passing the upper one.
  thumb = std::clamp<std::int64_t>(thumb, std::min<std::int64_t>(8, track), track);
  // The distance the position can travel: 99 - 24 = 75 in the example, so position 30 puts the
  // thumb at 17 + 75 * 30 / 75 = 47. The floor of 1 avoids dividing by zero when the page covers
  // the range.
  const std::int64_t span = std::max<std::int64_t>(range - std::max<std::int64_t>(page - 1, 0), 1);
  const std::int64_t at = (track - thumb) * std::clamp<std::int64_t>(b.pos - b.min, 0, span) / span;
  p.thumbTop = p.button + static_cast<std::int32_t>(at);
  p.thumbBottom = p.thumbTop + static_cast<std::int32_t>(thumb);
  return p;
}

void FillWith(HDC dc, const RECT& r, std::int32_t sysColor) {
  HBRUSH brush = CreateSolidBrush(ui::GetSysColor(sysColor));
  FillRect(dc, r, brush);
  DeleteObject(brush);
}

void FrameWith(HDC dc, const RECT& r, std::int32_t sysColor) {
  HBRUSH brush = CreateSolidBrush(ui::GetSysColor(sysColor));
  FrameRect(dc, r, brush);
  DeleteObject(brush);
}

// A small filled triangle pointing `dir` (0 up, 1 down, 2 left, 3 right) centred in r.
void DrawArrow(HDC dc, const RECT& r, int dir) {
  HPEN pen = CreatePen(0, 1, ui::GetSysColor(18));
  HGDIOBJ old = SelectObject(dc, pen);
  const std::int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The number of lines in the triangle, each two pixels longer than the last: a 17 x 17 button
  // gives 4 lines of 1, 3, 5 and 7 pixels, starting at the tip.
  const std::int32_t n = std::max(1, std::min(r.Width(), r.Height()) / 4);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t half = i;
    switch (dir) {
      case 0:
        MoveToEx(dc, cx - half, cy - n / 2 + i, nullptr);
        // LineTo leaves out its end pixel, hence + 1.
        LineTo(dc, cx + half + 1, cy - n / 2 + i);
        break;
      case 1:
        MoveToEx(dc, cx - half, cy + n / 2 - i, nullptr);
        LineTo(dc, cx + half + 1, cy + n / 2 - i);
        break;
      case 2:
        MoveToEx(dc, cx - n / 2 + i, cy - half, nullptr);
        LineTo(dc, cx - n / 2 + i, cy + half + 1);
        break;
      default:
        MoveToEx(dc, cx + n / 2 - i, cy - half, nullptr);
        LineTo(dc, cx + n / 2 - i, cy + half + 1);
        break;
    }
  }
  // The pen has to leave the context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The bars in the window context (colours: 0 the track, 15 buttons and thumb, 16 their frame,
// 18 the arrows).
void DrawBars(const Window* w, HDC dc) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    const RECT r = BarRect(w, bar);
    if (r.Empty()) continue;
    const bool vertical = bar == SB_VERT;
    const BarParts p = PartsOf(w->bars[bar], vertical ? r.Height() : r.Width());
    // Turns a stretch along the bar into a rectangle across its full thickness, so the code below
    // serves both directions.
    auto part = [&](std::int32_t from, std::int32_t to) {
      return vertical ? RECT{r.left, r.top + from, r.right, r.top + to}
                      : RECT{r.left + from, r.top, r.left + to, r.bottom};
    };
    // The track goes under everything, so it must be filled before the buttons and thumb.
    FillWith(dc, r, 0);
    const RECT first = part(0, p.button), second = part(p.length - p.button, p.length);
    for (const RECT& b : {first, second}) {
      // A bar one pixel long has buttons of length 0.
      if (b.Empty()) continue;
      FillWith(dc, b, 15);
      FrameWith(dc, b, 16);
    }
    if (!first.Empty()) DrawArrow(dc, first, vertical ? 0 : 2);
    if (!second.Empty()) DrawArrow(dc, second, vertical ? 1 : 3);
    if (p.thumbBottom > p.thumbTop) {
      const RECT thumb = part(p.thumbTop, p.thumbBottom);
      FillWith(dc, thumb, 15);
      FrameWith(dc, thumb, 16);
    }
  }
  // Each bar ends at the client area's edge, so neither covers the corner where they meet.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    const RECT v = BarRect(w, SB_VERT), h = BarRect(w, SB_HORZ);
    if (!v.Empty() && !h.Empty()) FillWith(dc, RECT{v.left, h.top, v.right, h.bottom}, 15);
  }
}

// The frame changed (a bar shown or hidden): new insets, the frame and client repainted, and
// WM_SIZE when the client area changed.
void FrameChanged(Window* w) {
  // The caller has already changed the style, but the insets are still the old ones; the old
  // client size must be read before ComputeInsets replaces them.
  const RECT before = ClientOf(w);
  ComputeInsets(w);
  w->frame = true;
  Invalidate(w, nullptr, true, true);
  MarkDirty(w);
  const RECT after = ClientOf(w);
  if (after.Width() != before.Width() || after.Height() != before.Height()) SendSizeAndMove(w, false, true);
}

DWORD BarStyle(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// Marks the frame alone, without invalidating the client area, and does nothing for a window
// without WS_VISIBLE.
void RedrawFrame(Window* w) {
  if (!(w->style & WS_VISIBLE)) return;
  w->frame = true;
  MarkDirty(w);
}

// The highest position leaves a full page in view: range 0 .. 99 with page 25 stops at 75, while
// pages 0 and 1 both allow 99. The 64-bit arithmetic keeps extreme ranges and pages from
// overflowing.
std::int32_t ClampPos(const Bar& b, std::int64_t pos) {
  const std::int64_t top = std::max<std::int64_t>(
      b.min, static_cast<std::int64_t>(b.max) - std::max<std::int64_t>(static_cast<std::int64_t>(b.page) - 1, 0));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, b.min, top));
}

}  // namespace

// The order matters: the range first, then the page limited to it, then the position limited by
// both. Values that fMask leaves out are kept but limited again, so shrinking the range can also
// reduce the page and move the position.
std::int32_t SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  Window* w = Mine(window);
  if (!w || w->messageOnly || !info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  Bar& b = w->bars[bar];
  if (info->fMask & SIF_RANGE) {
    b.min = info->nMin;
    // A maximum below the minimum collapses the range to the single value nMin.
    b.max = std::max(info->nMin, info->nMax);
  }
  const std::int64_t span = static_cast<std::int64_t>(b.max) - b.min + 1;
  // Page 50 under a range cut to 0 .. 9 becomes 10, the whole span.
  if (info->fMask & SIF_PAGE) b.page = static_cast<unsigned>(std::min<std::int64_t>(info->nPage, span));
  else b.page = static_cast<unsigned>(std::min<std::int64_t>(b.page, span));
  b.pos = ClampPos(b, (info->fMask & SIF_POS) ? info->nPos : b.pos);
  // Setting anything drops a separate track position.
  b.track = b.pos;
  if (!(info->fMask & SIF_DISABLENOSCROLL)) {
    // For 0 .. 99, page 99 still shows the bar and page 100 hides it.
    const bool scrollable = b.max > b.min && static_cast<std::int64_t>(b.page) <= span - 1;
    const bool shown = (w->style & BarStyle(bar)) != 0;
    if (scrollable != shown) {
      // The bit is known to be wrong here, so flipping it corrects it. FrameChanged repaints
      // whatever `redraw` says, hence the early return.
      w->style ^= BarStyle(bar);
      FrameChanged(w);
      return b.pos;
    }
  }
  if (redraw && (w->style & BarStyle(bar))) RedrawFrame(w);
  return b.pos;
}

bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  Window* w = Find(window);
  if (!w || w->messageOnly || !info || (bar != SB_HORZ && bar != SB_VERT)) return false;
  const Bar& b = w->bars[bar];
  // Fields not asked for keep the caller's values.
  if (info->fMask & SIF_RANGE) info->nMin = b.min, info->nMax = b.max;
  if (info->fMask & SIF_PAGE) info->nPage = b.page;
  if (info->fMask & SIF_POS) info->nPos = b.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.track;
  return true;
}

std::int32_t GetScrollPos(HWND window, int bar) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

std::int32_t SetScrollPos(HWND window, int bar, std::int32_t pos, bool redraw) {
  const std::int32_t before = GetScrollPos(window, bar);
  SCROLLINFO info;
  // SIF_DISABLENOSCROLL stops a mere move from showing or hiding the bar, which would undo an
  // earlier ShowScrollBar.
  info.fMask = SIF_POS | SIF_DISABLENOSCROLL;
  info.nPos = pos;
  SetScrollInfo(window, bar, &info, redraw);
  return before;
}

// The choice lasts until a SetScrollInfo without SIF_DISABLENOSCROLL decides again from range and
// page.
bool ShowScrollBar(HWND window, int bar, bool show) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  DWORD bits = 0;
  if (bar == SB_HORZ) bits = WS_HSCROLL;
  else if (bar == SB_VERT) bits = WS_VSCROLL;
  else if (bar == SB_BOTH) bits = WS_HSCROLL | WS_VSCROLL;
  else return false;
  const DWORD style = show ? (w->style | bits) : (w->style & ~bits);
  // Both bars change in one step, and a call that changes nothing causes no repaint or WM_SIZE.
  if (style != w->style) {
    w->style = style;
    FrameChanged(w);
  }
  return true;
}

bool GetScrollBarInfo(HWND window, std::int32_t object, SCROLLBARINFO* info) {
  if (!info || (object != OBJID_HSCROLL && object != OBJID_VSCROLL)) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  Window* w = Any(window);
  if (!w || w->messageOnly) return false;
  const int bar = object == OBJID_VSCROLL ? SB_VERT : SB_HORZ;
  const RECT r = BarRect(w, bar);
  *info = SCROLLBARINFO{};
  std::fill(std::begin(info->rgstate), std::end(info->rgstate), 0);
  if (!(w->style & BarStyle(bar))) {
    info->rgstate[0] = STATE_SYSTEM_INVISIBLE;
    return true;
  }
  // A hidden window is flagged but still gets its geometry below; a bar without room has none to
  // give.
  if (r.Empty() || !Visible(w)) info->rgstate[0] = STATE_SYSTEM_OFFSCREEN;
  if (r.Empty()) return true;
  const POINT client = ClientOnScreen(w);
  // BarRect counts from the window's corner, so the insets are taken off the client area's screen
  // origin.
  const POINT corner{client.x - w->insets.left, client.y - w->insets.top};
  info->rcScrollBar = Offset(r, corner.x, corner.y);
  const BarParts p = PartsOf(w->bars[bar], bar == SB_VERT ? r.Height() : r.Width());
  info->dxyLineButton = p.button;
  info->xyThumbTop = p.thumbTop;
  info->xyThumbBottom = p.thumbBottom;
  return true;
}

bool InitializeFlatSB(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  // This flag opens the two property functions; neither geometry nor drawing here reads it.
  w->flatBars = true;
  return true;
}

bool UninitializeFlatSB(HWND window) {
  Window* w = Mine(window);
  if (!w || w->messageOnly) return false;
  w->flatBars = false;
  // The styles are reset so that a later InitializeFlatSB starts from regular mode.
  for (Bar& b : w->bars) b.flatStyle = FSB_REGULAR_MODE;
  return true;
}

bool FlatScrollBarsInitialized(HWND window) {
  Window* w = Find(window);
  return w && w->flatBars;
}

bool FlatSB_SetScrollProp(HWND window, unsigned index, std::intptr_t value, bool redraw) {
  Window* w = Mine(window);
  if (!w || !w->flatBars) return false;
  if (index & WSB_PROP_HSTYLE) w->bars[SB_HORZ].flatStyle = value;
  if (index & WSB_PROP_VSTYLE) w->bars[SB_VERT].flatStyle = value;
  // The index is tested as bits, so one call can set both styles; false here means that nothing
  // was stored.
  if (!(index & (WSB_PROP_HSTYLE | WSB_PROP_VSTYLE))) return false;
  if (redraw) RedrawFrame(w);
  return true;
}

bool FlatSB_GetScrollProp(HWND window, unsigned index, std::intptr_t* value) {
  Window* w = Find(window);
  if (!w || !w->flatBars || !value) return false;
  // Unlike the setter, this needs exactly one property: both bits together give false.
  if (index == WSB_PROP_HSTYLE) *value = w->bars[SB_HORZ].flatStyle;
  else if (index == WSB_PROP_VSTYLE) *value = w->bars[SB_VERT].flatStyle;
  else return false;
  return true;
}

// Works without InitializeFlatSB, since flatBars is not checked.
std::int32_t FlatSB_SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  return SetScrollInfo(window, bar, info, redraw);
}

bool FlatSB_GetScrollInfo(HWND window, int bar, SCROLLINFO* info) { return GetScrollInfo(window, bar, info); }

// True also when neither bar shows and nothing is drawn.
bool DrawScrollBars(HWND window, HDC dc) {
  Window* w = Find(window);
  if (!w || w->messageOnly) return false;
  DrawBars(w, dc);
  return true;
}

}  // namespace pw
