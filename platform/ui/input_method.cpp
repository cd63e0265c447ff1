/*
 * Keeps one input context per window in gInputContexts, guarded by gImeLock. The context handle is
 * the window handle itself, so both find the same entry. ImmGetContext and ImeResultInput create
 * an entry when there is none; the other functions only look one up and fail, or answer empty,
 * without it.
 */
#include "platform/ui/input_method.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ui/message_queue.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_system.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

HIMC ImmGetContext(HWND window) {
  if (!IsWindow(window)) return 0;
  std::lock_guard guard(gImeLock);
  // Indexing creates an empty context the first time and leaves an existing one as it is.
  gInputContexts[window];
  return static_cast<HIMC>(window);
}

// Only checks that the two handles match; the context and its contents stay for the next
// ImmGetContext.
bool ImmReleaseContext(HWND window, HIMC context) { return window && static_cast<HIMC>(window) == context; }

std::int32_t ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD size) {
  if (index != static_cast<DWORD>(GCS_RESULTSTR)) return -1;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return -1;
  // Two bytes per UTF-16 unit, with no terminator counted or copied: "ab" gives 4.
  const auto bytes = static_cast<std::int32_t>(it->second.result.size() * 2);
  if (!buffer) return bytes;
  // A short buffer gets the beginning only: 6 bytes of result with size 4 copies and returns 4.
  const auto n = std::min<std::int32_t>(bytes, static_cast<std::int32_t>(size));
  std::memcpy(buffer, it->second.result.data(), static_cast<std::size_t>(std::max(n, 0)));
  return n;
}

bool ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
  if (!form) return false;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  it->second.form = *form;
  return true;
}

bool ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form) {
  if (!form) return false;
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  *form = it->second.form;
  return true;
}

bool ImmSetCompositionFontW(HIMC context, const WideString& faceName) {
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(static_cast<HWND>(context));
  if (it == gInputContexts.end()) return false;
  it->second.font = faceName;
  return true;
}

WideString ImmCompositionFont(HWND window) {
  std::lock_guard guard(gImeLock);
  const auto it = gInputContexts.find(window);
  // An unknown window and one whose font was never set both answer an empty string.
  return it == gInputContexts.end() ? WideString() : it->second.font;
}

bool ImeResultInput(HWND window, const WideString& result) {
  if (!IsWindow(window)) return false;
  {
    std::lock_guard guard(gImeLock);
    // Stored before the message is posted, so whoever handles it finds the result. It replaces the
    // window's previous result.
    gInputContexts[window].result = result;
  }
  return PostMessage(window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
}

}  // namespace pw
