// The paint cycle over the backing bitmaps: update regions, WM_PAINT, and the device contexts
// of windows. A child draws into its top-level window's bitmap through a context whose origin is
// its client corner and whose clip is its visible part (inside every parent, minus clipping
// siblings and children) and, in BeginPaint, its update region. That bitmap is what the window
// shows: CaptureWindow and CaptureScreen copy from it. The drawing calls on a context are gdi.h's.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "platform/ui/window_types.h"

namespace pw {

bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
// The box of the update region (client coordinates); false when it is empty.
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Sends WM_PAINT at once when the window has something to paint.
bool UpdateWindow(HWND window);
inline constexpr unsigned RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008, RDW_FRAME = 0x0400,
                          RDW_UPDATENOW = 0x0100, RDW_ALLCHILDREN = 0x0080;
bool RedrawWindow(HWND window, const RECT* rect, HRGN region, unsigned flags);

struct PAINTSTRUCT {
  HDC hdc = 0;
  bool fErase = false;
  RECT rcPaint;
};
// A context clipped to the update region; sends WM_ERASEBKGND when erasing was asked for;
// validates the window.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
// A window's client context (origin at the client corner, clip its visible part) and its whole
// window context (frame included). ReleaseDC gives them back. GetDC(0) is the screen.
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
std::int32_t ReleaseDC(HWND window, HDC dc);

// Copies of what a window shows (frame included unless clientOnly) and of the screen (top-level
// windows bottom to top over the desktop colour). Empty for a bad handle.
graphics::Bitmap CaptureWindow(HWND window, bool clientOnly);
graphics::Bitmap CaptureScreen(const RECT& rect);

}  // namespace pw
