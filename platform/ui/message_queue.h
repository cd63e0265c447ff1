// The message queues: one per thread. GetMessage hands out the calling thread's posted
// messages first; then WM_PAINT for a window of the thread with something to paint (parents
// before children), then WM_TIMER for a due timer (on the injectable clock), then it turns the
// next event of the input source (installed by the host: pointer moves, buttons, keys, capture
// taken by another window) into the message for the window that holds the capture (or, for the
// pointer, the window under it); a drained source (or none) posts WM_QUIT, so a loop never
// waits for input that cannot come. A queue holds at most kMaxPostedMessages posted messages;
// posts from the owner's thread take no lock and allocate nothing per message. PostMessage from
// any thread goes to the window's thread's queue; SendMessage runs the procedure on the
// window's thread.
#pragma once

#include <cstdint>

#include "platform/ui/window_types.h"

namespace pw {

// Queues a message for the thread of the window; false when the window does not exist or its
// queue is full.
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

// Installed per process; nil removes it.
void SetInputSource(InputSource source);

// ---- Timers --------------------------------------------------------------------------------

// WM_TIMER (wParam the id) comes from GetMessage / PeekMessage when due on the current clock,
// then every `elapseMs` after. Setting an id again restarts it. 0 for a window that does not
// exist.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, unsigned elapseMs);
bool KillTimer(HWND window, std::uintptr_t id);

}  // namespace pw
