// Input: the key state and the keyboard layout, keys and characters typed, the pointer and its
// buttons, the wheel, double clicks and leaving a window. Keys go to the capture holder, else the
// focus window (windows.h: SetFocus); the pointer's messages to the capture holder, else the
// deepest visible, enabled window under it. A left press on a window's scroll bar scrolls it by
// messages (scroll_bars.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/window_types.h"

namespace pw {

inline constexpr int VK_ESCAPE = 27;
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
// WM_KEYDOWN / WM_SYSKEYDOWN: posts WM_CHAR for each character the key gives with the keys
// held, through the keyboard layout (Control with a letter gives its control character; a dead
// key gives nothing until the next key). False for other messages and keys that type nothing.
bool TranslateMessage(const MSG* message);
// The pointer's position on the screen.
bool GetCursorPos(POINT* point);

}  // namespace pw
