// The caret: one caret per thread: a solid block of a width and height in a window's client area, hidden
// until shown (ShowCaret and HideCaret nest: a caret hidden twice needs two shows). Creating a
// caret destroys the thread's one before. A capture of the window, or of a window it lies in
// (CaptureWindow), draws a shown caret inverted where its window shows, without blinking. False
// for a window that is no window of this layer, or for calls without a caret of that window.
#pragma once

#include <cstdint>

#include "platform/ui/window_types.h"

namespace pw {

bool CreateCaret(HWND window, HBITMAP bitmap, std::int32_t width, std::int32_t height);
bool DestroyCaret();
bool SetCaretPos(std::int32_t x, std::int32_t y);
bool GetCaretPos(POINT* point);
bool ShowCaret(HWND window);
bool HideCaret(HWND window);
// The thread's caret for tests: its window (0: none), client rectangle and whether it shows.
HWND CaretWindow(RECT* rect = nullptr, bool* shown = nullptr);

}  // namespace pw
