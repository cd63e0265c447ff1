// The input method: each window has an input context. An input-method result handed to a window
// (`ImeResultInput`) becomes its context's result string and WM_IME_COMPOSITION with
// GCS_RESULTSTR is posted to it; DefWindowProc answers that message by posting one WM_IME_CHAR
// per UTF-16 unit of the result. The composition window's position and font are kept for tests.
#pragma once

#include <cstdint>

#include "platform/ui/window_types.h"

namespace pw {

inline constexpr unsigned WM_IME_COMPOSITION = 0x010F, WM_IME_CHAR = 0x0286;
inline constexpr LPARAM GCS_RESULTSTR = 0x0800;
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

}  // namespace pw
