/*
 * Keeps the caret as one record, tCaret, whose nonzero window marks that it exists. The calls edit
 * its rectangle and hidden count, and CaretWindow reports the outcome.
 */
#include "platform/ui/caret.h"

#include <algorithm>

#include "platform/ui/window_state.h"
#include "platform/ui/window_system.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

bool CreateCaret(HWND window, HBITMAP, std::int32_t width, std::int32_t height) {
  if (!IsWindow(window)) return false;
  // Starts with a hidden count of 1, so one ShowCaret makes it visible.
  tCaret = Caret{window, {0, 0, std::max(width, 1), std::max(height, 1)}, 1};
  return true;
}

bool DestroyCaret() {
  if (!tCaret.window) return false;
  tCaret = Caret{};
  return true;
}

bool SetCaretPos(std::int32_t x, std::int32_t y) {
  if (!tCaret.window) return false;
  // A 2 by 16 caret moved to (10, 5) becomes {10, 5, 12, 21}.
  tCaret.rect = {x, y, x + tCaret.rect.Width(), y + tCaret.rect.Height()};
  return true;
}

bool GetCaretPos(POINT* point) {
  if (!point) return false;
  *point = {tCaret.rect.left, tCaret.rect.top};
  return tCaret.window != 0;
}

bool ShowCaret(HWND window) {
  if (!tCaret.window || (window && window != tCaret.window)) return false;
  // Stops at zero, so extra shows don't cancel a later hide.
  if (tCaret.hidden > 0) --tCaret.hidden;
  return true;
}

bool HideCaret(HWND window) {
  if (!tCaret.window || (window && window != tCaret.window)) return false;
  ++tCaret.hidden;
  return true;
}

HWND CaretWindow(RECT* rect, bool* shown) {
  if (rect) *rect = tCaret.rect;
  if (shown) *shown = tCaret.window && tCaret.hidden == 0;
  return tCaret.window;
}

}  // namespace pw
