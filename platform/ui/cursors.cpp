#include "platform/ui/cursors.h"

#include <mutex>
#include <utility>

#include "platform/ui/resources.h"
#include "platform/ui/window_state.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

HCURSOR LoadCursor(const char* name) {
  const char* found = FindModuleCursor(name);
  if (!found) return 0;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  HCURSOR handle = l.nextCursor++;
  l.cursors[handle] = found;
  return handle;
}

HCURSOR CreateProgramCursor(const char* name) {
  if (!name || !*name) return 0;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  HCURSOR handle = l.nextCursor++;
  l.cursors[handle] = name;
  return handle;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return std::exchange(l.current, cursor);
}

HCURSOR GetCursor() {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.current;
}

const char* CursorName(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  auto at = l.cursors.find(cursor);
  return at == l.cursors.end() ? nullptr : at->second;
}

bool DestroyCursor(HCURSOR cursor) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  return l.cursors.erase(cursor) > 0;
}

}  // namespace pw
