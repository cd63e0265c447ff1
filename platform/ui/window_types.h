// The records and numbers of the window layer's calls, its procedure types and its default
// procedure: what every unit of the layer (windows.h, message_queue.h, painting.h, input.h,
// scroll_bars.h, caret.h, input_method.h, cursors.h, screen.h) and its shared state pass around.
// No state and no calls but DefWindowProc, which the layer calls for a window that leaves a
// message (default_procedure.cpp: it draws the frame and the scroll bars, answers input-method
// results and the class cursor through the units above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/com/types.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window_messages.h"

namespace pw {

inline constexpr unsigned WM_NULL = 0x0000;
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_MOVE = 0x0003;
inline constexpr unsigned WM_SIZE = 0x0005;
inline constexpr unsigned WM_SETFOCUS = 0x0007;
inline constexpr unsigned WM_KILLFOCUS = 0x0008;
inline constexpr unsigned WM_ENABLE = 0x000A;
inline constexpr unsigned WM_SETTEXT = 0x000C;
inline constexpr unsigned WM_GETTEXT = 0x000D;
inline constexpr unsigned WM_GETTEXTLENGTH = 0x000E;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_ERASEBKGND = 0x0014;
inline constexpr unsigned WM_SHOWWINDOW = 0x0018;
inline constexpr unsigned WM_SETCURSOR = 0x0020;
inline constexpr unsigned WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr unsigned WM_NCCREATE = 0x0081;
inline constexpr unsigned WM_NCDESTROY = 0x0082;
inline constexpr unsigned WM_NCCALCSIZE = 0x0083;
inline constexpr unsigned WM_NCHITTEST = 0x0084;
inline constexpr unsigned WM_NCPAINT = 0x0085;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_CHAR = 0x0102;
inline constexpr unsigned WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned WM_SYSKEYUP = 0x0105;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_HSCROLL = 0x0114;
inline constexpr unsigned WM_VSCROLL = 0x0115;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
inline constexpr unsigned WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;
inline constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
inline constexpr unsigned WM_MOUSEWHEEL = 0x020A;
inline constexpr unsigned WM_MOUSELEAVE = 0x02A3;
inline constexpr unsigned WM_CANCELMODE = 0x001F;
inline constexpr unsigned WM_CAPTURECHANGED = 0x0215;
inline constexpr unsigned WM_USER = 0x0400;

// Styles and extended styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_HSCROLL = 0x00100000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;

struct MSG {
  HWND hwnd = 0;
  unsigned message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt;
};

// A window's procedure; DefWindowProc answers what it leaves.
using WindowProcedure = std::function<LRESULT(HWND window, unsigned message, WPARAM wParam, LPARAM lParam)>;
using WNDPROC = LRESULT (*)(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
// The default answers: WM_NCCALCSIZE takes the border (1 pixel for WS_BORDER, 2 for
// WS_EX_CLIENTEDGE) off the rectangle at lParam; WM_NCPAINT draws it; WM_ERASEBKGND fills the
// client area (wParam: the context) with the class brush and answers 1 (0 without a brush);
// WM_CLOSE destroys the window; WM_SETTEXT / WM_GETTEXT(LENGTH) keep the window's text.
LRESULT DefWindowProc(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProcW(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, unsigned message, WPARAM wParam, LPARAM lParam);

inline constexpr unsigned CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020;
struct WNDCLASSW {
  unsigned style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HBRUSH hbrBackground = 0;  // 0: no erasing
  std::uintptr_t hCursor = 0;
  const char16_t* lpszClassName = nullptr;
};
using ATOM = std::uint16_t;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// lParam of WM_WINDOWPOSCHANGED (flags: windows.h's SWP_ values).
struct WINDOWPOS {
  HWND hwnd = 0, hwndInsertAfter = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  unsigned flags = 0;
};

// A queue holds at most this many posted messages (PostMessage fails beyond).
inline constexpr std::size_t kMaxPostedMessages = 10000;

// A tap that sees every message the layer delivers (dispatched or sent) before the procedure;
// nil removes it.
using MessageTap = std::function<void(HWND window, unsigned message, WPARAM wParam, LPARAM lParam)>;

using HCURSOR = std::uintptr_t;

// A window's input context (input_method.h) and where its composition window shows.
using HIMC = std::uintptr_t;
struct COMPOSITIONFORM {
  DWORD dwStyle = 0;
  POINT ptCurrentPos;
  RECT rcArea;
};
inline constexpr DWORD CFS_POINT = 0x0002;

// What the input source hands over.
struct InputEvent {
  enum class Kind { Move, LeftDown, LeftUp, RightDown, RightUp, Key, CaptureTaken } kind = Kind::Move;
  std::int32_t x = 0, y = 0;  // Move and the buttons: the pointer's position (buttons move it there first)
  int key = 0;                // Key: the virtual key
  HWND taker = 0;             // CaptureTaken: the window that takes it
};
// The next event; false when the source is drained (message_queue.h: SetInputSource).
using InputSource = std::function<bool(InputEvent& event)>;

}  // namespace pw
