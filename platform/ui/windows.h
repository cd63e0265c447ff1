// Windows: classes, procedures and styles in trees and a z-order, the message windows of a
// thread, positions and sizes, and the keyboard focus. A window belongs to the thread that made
// it (its messages go to that thread's queue, message_queue.h; another thread cannot destroy it)
// and is also the window table's (window_system.h: IsWindow, DestroyWindow). A thread that ends
// takes its windows (without WM_DESTROY) and its queue with it.
//
// Every top-level and popup window keeps a 32-bit backing bitmap of its whole rectangle, filled
// with the window colour when made (painting.h draws into it). Handles are never reused; a
// handle that no longer names a window is refused by every call. Handles are positive 32-bit
// values: a process makes at most 16 773 120 windows, then CreateWindowExW fails. Windows and
// their bitmaps are bounded by the pictures' cap (CreateWindowExW fails, last error ENOMEM).
#pragma once

#include <cstdint>

#include "platform/ui/window_types.h"

namespace pw {

// 0 (last error ERROR_CLASS_ALREADY_EXISTS) for a name registered before (ignoring case).
ATOM RegisterClassW(const WNDCLASSW& windowClass);
bool UnregisterClassW(const char16_t* className);

// lParam of WM_CREATE and WM_NCCREATE.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HWND hwndParent = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0, dwExStyle = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
};
// A window of a registered class (WS_CHILD needs a parent; a top-level or popup window's
// position is on the screen, a child's in its parent's client area). WM_NCCREATE, WM_NCCALCSIZE
// and WM_CREATE go to its procedure; an answer -1 to WM_CREATE destroys it and fails. 0 and the
// last error on failure.
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, std::int32_t x,
                     std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, void* param);
HWND GetParent(HWND window);
// Whether `window` is a child of `parent` at any depth (never the window itself).
bool IsChild(HWND parent, HWND window);
inline constexpr unsigned GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_CHILD = 5;
// Siblings in z-order (first: the top one).
HWND GetWindow(HWND window, unsigned relation);
// The top-level ancestor (the window itself for a top-level one).
HWND GetAncestorRoot(HWND window);

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
// The value before (0 for a bad handle or index, last error set).
std::intptr_t GetWindowLongPtrW(HWND window, int index);
std::intptr_t SetWindowLongPtrW(HWND window, int index, std::intptr_t value);

inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr unsigned SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
                          SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
                          SWP_HIDEWINDOW = 0x0080;
bool SetWindowPos(HWND window, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                  unsigned flags);
bool MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool repaint);
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5;
// Whether it was visible before.
bool ShowWindow(HWND window, int command);
// Visible with all its ancestors.
bool IsWindowVisible(HWND window);
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);
bool SetWindowTextW(HWND window, const char16_t* text);
WideString GetWindowTextW(HWND window);
// The window's rectangle on the screen, and its client rectangle (0, 0, width, height).
bool GetWindowRect(HWND window, RECT& rect);
bool GetClientRect(HWND window, RECT& rect);
bool ClientToScreen(HWND window, POINT& point);
bool ScreenToClient(HWND window, POINT& point);
// Maps points from one window's client coordinates to another's (0: the screen).
std::int32_t MapWindowPoints(HWND from, HWND to, POINT* points, unsigned count);
// The topmost visible, enabled-or-not window under a screen point, descending into children;
// 0 for none.
HWND WindowFromPoint(POINT point);

// A hidden window of the calling thread (its messages go to that thread's queue).
HWND CreateMessageWindow(WindowProcedure procedure);
// Whether the handle names a window of this layer (the window table's IsWindow answers these
// too).
bool IsMessageWindow(HWND window);
// Sends WM_DESTROY to the window's procedure and removes it; a window holding the capture
// releases it first. False when it is no window of this layer. (DestroyWindow calls it.)
bool DestroyMessageWindow(HWND window);

// The keyboard focus (one per process): WM_KILLFOCUS (wParam: the window that takes it) to the
// window losing it, WM_SETFOCUS (wParam: the one before) to the window taking it. A window
// that is disabled, hidden or gone refuses it (0, focus unchanged); otherwise the one before.
HWND SetFocus(HWND window);
HWND GetFocus();
}  // namespace pw
