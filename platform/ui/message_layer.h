// The window layer: windows with classes, procedures and styles in trees and a z-order,
// per-thread message queues, posting and dispatching, the paint cycle over backing bitmaps,
// timers on the injectable clock, the mouse capture, the pointer position, cursors and a
// virtual screen of one monitor.
//
// No display is wired in: input comes from a source that the host installs (pointer moves,
// buttons, keys, capture taken by another window). GetMessage hands out the calling thread's
// posted messages first; then WM_PAINT for a window of the thread with something to paint
// (parents before children), then WM_TIMER for a due timer, then it turns the next input event
// into the message for the window that holds the capture (or, for the pointer, the window
// under it); a drained source (or none) posts WM_QUIT, so a loop never waits for input that
// cannot come. Windows of this layer are also the window table's (IsWindow, DestroyWindow). A
// thread that ends takes its windows (without WM_DESTROY) and its queue with it. A cursor is
// made the current one and read back; none is drawn.
//
// Every top-level and popup window keeps a 32-bit backing bitmap of its whole rectangle, filled
// with the window colour when made; a child draws into its top-level window's bitmap through a
// context whose origin is its client corner and whose clip is its visible part. That bitmap is
// what the window shows: CaptureWindow and CaptureScreen copy from it.
//
// Handles are never reused; a handle that no longer names a window is refused by every call.
// Handles are positive 32-bit values: a process makes at most 16 773 120 windows, then
// CreateWindowExW fails.
// A queue holds at most kMaxPostedMessages posted messages (PostMessage fails beyond). Windows
// and their bitmaps are bounded by the pictures' cap (CreateWindowExW fails, last error
// ENOMEM). A window is used from the thread that made it: DestroyWindow from another thread
// fails; PostMessage from any thread goes to the window's thread's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "graphics/bitmap.h"
#include "platform/ui/gdi.h"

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
inline constexpr int VK_ESCAPE = 27;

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

// ---- Classes and windows -------------------------------------------------------------------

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
struct WINDOWPOS {
  HWND hwnd = 0, hwndInsertAfter = 0;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  unsigned flags = 0;
};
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

// ---- The paint cycle -----------------------------------------------------------------------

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

// ---- Timers --------------------------------------------------------------------------------

// WM_TIMER (wParam the id) comes from GetMessage / PeekMessage when due on the current clock,
// then every `elapseMs` after. Setting an id again restarts it. 0 for a window that does not
// exist.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, unsigned elapseMs);
bool KillTimer(HWND window, std::uintptr_t id);

// ---- The screen ----------------------------------------------------------------------------

using HMONITOR = std::uintptr_t;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2;
struct MONITORINFO {
  RECT rcMonitor, rcWork;
  DWORD dwFlags = 0;
};
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info);
inline constexpr unsigned SPI_GETWORKAREA = 0x0030;
inline constexpr unsigned SPI_GETWHEELSCROLLLINES = 0x0068, SPI_SETWHEELSCROLLLINES = 0x0069;
// SPI_GETWORKAREA: the work area into the RECT at `out`. SPI_GETWHEELSCROLLLINES: the lines one
// wheel notch scrolls into the unsigned at `out` (3 until SPI_SETWHEELSCROLLLINES sets `param`).
// False for other actions and a nil `out`.
bool SystemParametersInfoW(unsigned action, unsigned param, void* out, unsigned winIni);
// The one monitor: 1920 x 1080 with the work area 1920 x 1040 until a test sets another.
void SetVirtualScreen(const RECT& monitor, const RECT& work);

// A hidden window of the calling thread (its messages go to that thread's queue).
HWND CreateMessageWindow(WindowProcedure procedure);
// Whether the handle names a window of this layer (the window table's IsWindow answers these
// too).
bool IsMessageWindow(HWND window);
// Sends WM_DESTROY to the window's procedure and removes it; a window holding the capture
// releases it first. False when it is no window of this layer. (DestroyWindow calls it.)
bool DestroyMessageWindow(HWND window);

// Queues a message for the thread of the window; false when the window does not exist or its
// queue is full.
inline constexpr std::size_t kMaxPostedMessages = 10000;
bool PostMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
inline constexpr unsigned PM_NOREMOVE = 0, PM_REMOVE = 1;
// The next posted message, paint or due timer (and input, without posting WM_QUIT when the
// source is drained); false when there is none. Only the thread's whole queue (window 0, range
// 0, 0) is looked at.
bool PeekMessage(MSG* message, HWND window, unsigned first, unsigned last, unsigned remove);
// Queues WM_QUIT (wParam the code) for the calling thread.
void PostQuitMessage(int code);
// The next message of the calling thread (see above); 0 for WM_QUIT, 1 otherwise.
int GetMessage(MSG* message);
// WM_KEYDOWN / WM_SYSKEYDOWN: posts WM_CHAR for each character the key gives with the keys
// held, through the keyboard layout (Control with a letter gives its control character; a dead
// key gives nothing until the next key). False for other messages and keys that type nothing.
bool TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; 0 when it has none (or is gone).
LRESULT DispatchMessage(const MSG* message);
// Calls the window's procedure and answers its result (0 when the window does not exist). A
// window of another thread runs it on that thread when the thread next looks at its queue
// (GetMessage, PeekMessage); the sender waits at most kSendTimeoutMs on the current clock
// (then 0, last error ERROR_TIMEOUT), running what is sent to it meanwhile.
inline constexpr std::uint64_t kSendTimeoutMs = 5000;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
LRESULT SendMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageW(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(window, message, wParam, lParam);
}
inline bool PostMessageW(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(window, message, wParam, lParam);
}

// A tap that sees every message the layer delivers (dispatched or sent) before the procedure;
// nil removes it.
using MessageTap = std::function<void(HWND window, unsigned message, WPARAM wParam, LPARAM lParam)>;
void SetMessageTap(MessageTap tap);
// Whether the layer's message carries a pointer into the sender's memory as its lParam
// (WM_NCCREATE, WM_CREATE, WM_SETTEXT, WM_GETTEXT, WM_WINDOWPOSCHANGED, WM_NCCALCSIZE), so
// that a trace writes a token in its place and traces compare between runs.
bool LParamIsPointer(unsigned message);

// The capture: the window that gets the pointer's and the keys' input. Setting or releasing it
// sends WM_CAPTURECHANGED (lParam: the window that takes it, 0 for none) to the window that
// loses it. A capture taken by another window through the input source (CaptureTaken) also
// sends WM_CANCELMODE to the window that lost it, unless that window took it back meanwhile.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();

bool GetCursorPos(POINT* point);

using HCURSOR = std::uintptr_t;
// A cursor of the module's resources by name; 0 when there is none.
HCURSOR LoadCursor(const char* name);
// A cursor of the program's own (not of the module's resources), known by its name; `name` must
// outlive the cursor (a literal). 0 for a nil or empty name.
HCURSOR CreateProgramCursor(const char* name);
// Makes the cursor the current one; answers the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The resource name of a loaded cursor; nil for 0 or an unknown handle.
const char* CursorName(HCURSOR cursor);
bool DestroyCursor(HCURSOR cursor);

// ---- Scroll bars ---------------------------------------------------------------------------
//
// Each window has a horizontal and a vertical bar (range, page, position, track position;
// range 0 .. 100, page 0, position 0 at first). A bar shows while its window has the style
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

// ---- Input: focus, keys, mouse -------------------------------------------------------------

// The keyboard focus (one per process): WM_KILLFOCUS (wParam: the window that takes it) to the
// window losing it, WM_SETFOCUS (wParam: the one before) to the window taking it. A window
// that is disabled, hidden or gone refuses it (0, focus unchanged); otherwise the one before.
HWND SetFocus(HWND window);
HWND GetFocus();
// The key state the layer's input made: the high bit while down, the low bit toggled by each
// press (Caps Lock). Both answer the same; GetAsyncKeyDown (window_system.h) reads it too.
std::int16_t GetKeyState(int virtualKey);
std::int16_t GetAsyncKeyState(int virtualKey);
// All 256 keys' states (bit 7 down, bit 0 toggled); setting them moves what GetKeyState and
// GetAsyncKeyDown answer, and what TranslateMessage reads. False for a nil buffer.
bool GetKeyboardState(std::uint8_t* state);
bool SetKeyboardState(const std::uint8_t* state);
inline constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                     VK_CAPITAL = 0x14, VK_SPACE = 0x20, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                     VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_RMENU = 0xA5;
// A key goes down or up: the key state follows; WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / UP
// while Alt is held without Control) is posted to the capture holder, else the focus window.
// False when no window takes it.
bool KeyInput(int virtualKey, bool down);
// A character that no key makes: WM_KEYDOWN and WM_KEYUP of VK_PACKET to the capture holder, else
// the focus window, and TranslateMessage makes the WM_CHAR of the unit. False when no window
// takes it. The keyboard state does not change.
inline constexpr int VK_PACKET = 0xE7;
bool UnicodeInput(char16_t unit);
// The keyboard layout TranslateMessage uses ("us" at first); raises ui::KeyboardError.
void SetKeyboardLayout(const std::string& layout, const std::string& variant = "");
// The pointer moves to a screen point, or a button goes down or up there: WM_SETCURSOR (for a
// move) is sent and the mouse message posted to the capture holder, else the deepest visible,
// enabled window under the point (a disabled child passes the mouse to its parent), in its
// client coordinates. A second press of the same button within the double-click time and
// distance on the same window of a class with CS_DBLCLKS gives WM_xBUTTONDBLCLK. A move onto
// another window than the one tracking the pointer (TrackMouseEvent with TME_LEAVE) posts
// WM_MOUSELEAVE to that one and ends the tracking. False when no window takes it.
enum class MouseAction { Move, LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp };
bool MouseInput(MouseAction action, POINT screen);
// The wheel turns by `delta` (120 a notch): WM_MOUSEWHEEL (wParam: the MK_ flags, the delta in
// its high word; lParam: the pointer's screen point) to the focus window. False without one.
bool MouseWheelInput(std::int16_t delta);
inline constexpr unsigned kDoubleClickMs = 500;
inline constexpr std::int32_t kDoubleClickDistance = 4;  // pixels each way
unsigned GetDoubleClickTime();
inline constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;
// Asks for WM_MOUSELEAVE when the pointer leaves the window (TME_LEAVE; TME_CANCEL with it ends
// the request). False for a bad window or size.
inline constexpr DWORD TME_LEAVE = 0x2, TME_CANCEL = 0x80000000u;
struct TRACKMOUSEEVENT {
  DWORD cbSize = sizeof(TRACKMOUSEEVENT);
  DWORD dwFlags = 0;
  HWND hwndTrack = 0;
  DWORD dwHoverTime = 0;
};
bool TrackMouseEvent(TRACKMOUSEEVENT* event);
// The window whose leaving is tracked (0: none), for tests.
HWND MouseTrackingWindow();
inline constexpr LPARAM HTCLIENT = 1;

// ---- The caret ----------------------------------------------------------------------------
//
// One caret per thread: a solid block of a width and height in a window's client area, hidden
// until shown (ShowCaret and HideCaret nest: a caret hidden twice needs two shows). Creating a
// caret destroys the thread's one before. A capture of the window (CaptureWindow) draws a shown
// caret inverted, without blinking. False for a window that is no window of this layer, or for
// calls without a caret of that window.
bool CreateCaret(HWND window, HBITMAP bitmap, std::int32_t width, std::int32_t height);
bool DestroyCaret();
bool SetCaretPos(std::int32_t x, std::int32_t y);
bool GetCaretPos(POINT* point);
bool ShowCaret(HWND window);
bool HideCaret(HWND window);
// The thread's caret for tests: its window (0: none), client rectangle and whether it shows.
HWND CaretWindow(RECT* rect = nullptr, bool* shown = nullptr);

// ---- Input method -----------------------------------------------------------------------------
//
// Each window has an input context. An input-method result handed to a window
// (`ImeResultInput`) becomes its context's result string and WM_IME_COMPOSITION with
// GCS_RESULTSTR is posted to it; DefWindowProc answers that message by posting one WM_IME_CHAR
// per UTF-16 unit of the result. The composition window's position and font are kept for tests.
inline constexpr unsigned WM_IME_COMPOSITION = 0x010F, WM_IME_CHAR = 0x0286;
inline constexpr LPARAM GCS_RESULTSTR = 0x0800;
using HIMC = std::uintptr_t;
struct COMPOSITIONFORM {
  DWORD dwStyle = 0;
  POINT ptCurrentPos;
  RECT rcArea;
};
inline constexpr DWORD CFS_POINT = 0x0002;
HIMC ImmGetContext(HWND window);
bool ImmReleaseContext(HWND window, HIMC context);
// The result string's size in bytes; with a buffer, at most `size` bytes of it copied. -1 for
// another index than GCS_RESULTSTR or a bad context.
std::int32_t ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD size);
bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
bool ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
bool ImmSetCompositionFontW(HIMC context, const WideString& faceName);
WideString ImmCompositionFont(HWND window);
// An input method's result for the window: false when it is no window of this layer.
bool ImeResultInput(HWND window, const WideString& result);

// What the input source hands over.
struct InputEvent {
  enum class Kind { Move, LeftDown, LeftUp, RightDown, RightUp, Key, CaptureTaken } kind = Kind::Move;
  std::int32_t x = 0, y = 0;  // Move and the buttons: the pointer's position (buttons move it there first)
  int key = 0;                // Key: the virtual key
  HWND taker = 0;             // CaptureTaken: the window that takes it
};
// The next event; false when the source is drained. Installed per process; nil removes it.
using InputSource = std::function<bool(InputEvent& event)>;
void SetInputSource(InputSource source);

}  // namespace pw
