// The window system's calls that the module makes, below the window layer (windows.h and the
// headers beside it): a call that needs the layer does nothing and answers success until the
// layer (or a test) installs its own; which windows exist is what the window layer and the
// process model (platform/kernel/processes.h) describe.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace pw {

// Locks drawing of one window; 0 unlocks the locked window. Only one window can be locked at a
// time.
bool LockWindowUpdate(HWND wnd);

using LockWindowUpdateProc = bool (*)(HWND wnd);
// Installs the window system's implementation; nil restores the one that does nothing.
void SetLockWindowUpdateProc(LockWindowUpdateProc proc);

// A message number unique to the name for the life of the process (from 0xC000 on, the same
// number for the same name).
unsigned RegisterWindowMessageA(const char* name);

using HHOOK = std::uintptr_t;
// Removes a window hook; without a window system there is none to remove.
bool UnhookWindowsHookEx(HHOOK hook);

// Whether a key is down right now, by its virtual-key code (VK_MENU 0x12 is Alt). Without a
// window system no key is down.
inline constexpr int VK_MENU = 0x12;
bool GetAsyncKeyDown(int virtualKey);
using KeyStateProc = bool (*)(int virtualKey);
// Installs the window system's implementation; nil restores the one without keys.
void SetKeyStateProc(KeyStateProc proc);
// The window table: the window layer's windows (windows.h), then the windows of the processes
// that the process model describes (platform/kernel/processes.h). IsWindow: whether a handle
// names such a window; DestroyWindow destroys a window of the layer, or removes a described one
// from its process (false when there is none).
bool IsWindow(HWND window);
bool DestroyWindow(HWND window);
// The window layer's side of the table, which the layer installs when it starts (nil: none;
// before then it has no windows): whether a handle names one of its windows, and destroying one
// (false when it is none).
struct WindowTableProcs {
  bool (*isWindow)(HWND window) = nullptr;
  bool (*destroyWindow)(HWND window) = nullptr;
};
void SetWindowTableProcs(WindowTableProcs procs);

// Removes and dispatches every pending paint message of the calling thread; without a window
// system there is none.
void DispatchPaintMessages();

}  // namespace pw

// The window layer (windows with procedures, queues, capture, cursors): windows.h and the
// headers beside it (message_layer.h takes them all).
