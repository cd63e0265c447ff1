// Scroll bars: each window has a horizontal and a vertical bar (range, page, position, track
// position; range 0 .. 100, page 0, position 0 at first). A bar shows while its window has the style
// WS_HSCROLL / WS_VSCROLL. SetScrollInfo gives the bar the style while its range exceeds its
// page (max > min and page <= max - min; a page of -1 is clamped to the range + 1 and so hides
// it) and takes it away otherwise, unless SIF_DISABLENOSCROLL keeps the bar as it is. A bar
// that shows takes kScrollBarSize pixels of the client area (the default WM_NCCALCSIZE: on
// the right, at the bottom); showing or hiding one recomputes the frame and sends WM_SIZE when
// the client area changed, as a resize does. The default WM_NCPAINT draws the bars flat: a
// track, a thumb sized by page and range and placed by the position, two arrow buttons, and
// the square between two bars. The position is clamped to min .. max - max(page - 1, 0).
// A left press on a shown bar (MouseInput) posts WM_VSCROLL / WM_HSCROLL to its window: on an
// arrow SB_LINEUP / SB_LINEDOWN, on the track SB_PAGEUP / SB_PAGEDOWN; on the thumb the moves
// that follow post SB_THUMBTRACK with the position in the high word (the thumb's travel over the
// track mapped onto the range less a page) and the release SB_THUMBPOSITION; every release of
// such a press posts SB_ENDSCROLL. The window itself changes no position: it answers the
// messages.
#pragma once

#include <cstdint>

#include "platform/ui/window_types.h"

namespace pw {

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
                     SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
                     SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
inline constexpr unsigned SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                          SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
inline constexpr std::int32_t kScrollBarSize = 17;  // the width of a vertical bar, the height of a horizontal one
struct SCROLLINFO {
  unsigned cbSize = 28;
  unsigned fMask = 0;
  std::int32_t nMin = 0, nMax = 0;
  unsigned nPage = 0;
  std::int32_t nPos = 0, nTrackPos = 0;
};
// The position after the change; 0 for a bad window, a bar other than SB_HORZ / SB_VERT or a
// nil `info`. `redraw` repaints the bar's frame.
std::int32_t SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw);
// The fields that fMask asks for; false for a bad window or bar.
bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
std::int32_t GetScrollPos(HWND window, int bar);
// The position before.
std::int32_t SetScrollPos(HWND window, int bar, std::int32_t pos, bool redraw);
// Shows or hides a bar (SB_BOTH: both) whatever its range.
bool ShowScrollBar(HWND window, int bar, bool show);
inline constexpr std::int32_t OBJID_HSCROLL = static_cast<std::int32_t>(0xFFFFFFFA);
inline constexpr std::int32_t OBJID_VSCROLL = static_cast<std::int32_t>(0xFFFFFFFB);
inline constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x8000, STATE_SYSTEM_OFFSCREEN = 0x10000;
struct SCROLLBARINFO {
  DWORD cbSize = 60;
  RECT rcScrollBar;  // on the screen
  std::int32_t dxyLineButton = 0, xyThumbTop = 0, xyThumbBottom = 0, reserved = 0;
  DWORD rgstate[6] = {};
};
// rgstate[0]: STATE_SYSTEM_INVISIBLE while the bar does not show, STATE_SYSTEM_OFFSCREEN
// while it shows but has no room or its window is hidden. The thumb's offsets are from the
// bar's top (left). False for a bad window or object.
bool GetScrollBarInfo(HWND window, std::int32_t object, SCROLLBARINFO* info);
// Flat scroll bars are the same bars; the window records that they were initialised and the
// style set for each.
inline constexpr unsigned WSB_PROP_VSTYLE = 0x100, WSB_PROP_HSTYLE = 0x200;
inline constexpr std::intptr_t FSB_REGULAR_MODE = 0, FSB_ENCARTA_MODE = 1, FSB_FLAT_MODE = 2;
bool InitializeFlatSB(HWND window);
bool UninitializeFlatSB(HWND window);
bool FlatSB_SetScrollProp(HWND window, unsigned index, std::intptr_t value, bool redraw);
bool FlatSB_GetScrollProp(HWND window, unsigned index, std::intptr_t* value);
std::int32_t FlatSB_SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw);
bool FlatSB_GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
// Whether InitializeFlatSB holds for the window.
bool FlatScrollBarsInitialized(HWND window);
// Draws the window's shown bars into its window context `dc` (the default WM_NCPAINT): the
// track, a thumb sized by page and range and placed by the position, two arrow buttons, and the
// square between two bars. False for a bad window.
bool DrawScrollBars(HWND window, HDC dc);

}  // namespace pw
