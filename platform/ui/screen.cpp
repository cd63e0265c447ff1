/*
 * Answers queries about the single monitor, its work area and the wheel's line count from the
 * window layer's shared state, taking the layer's lock before touching that state, so both
 * rectangles are read and replaced as a pair.
 */
#include "platform/ui/screen.h"

#include <mutex>

#include "platform/ui/window_state.h"

namespace pw {

using namespace window_layer;  // the layer's shared state (window_state.h)

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  const RECT& m = l.monitor;
  const bool inside = point.x >= m.left && point.x < m.right && point.y >= m.top && point.y < m.bottom;
  // Handle 1 is the monitor; 0 comes back just for an outside point with MONITOR_DEFAULTTONULL.
  // Right and bottom are exclusive: x = 1920 lies outside 0 .. 1920.
  return inside || flags != MONITOR_DEFAULTTONULL ? 1 : 0;
}

bool GetMonitorInfoW(HMONITOR monitor, MONITORINFO& info) {
  if (monitor != 1) return false;
  Layer& l = L();
  std::lock_guard guard(l.lock);
  info.rcMonitor = l.monitor;
  info.rcWork = l.work;
  info.dwFlags = 1;  // primary
  return true;
}

bool SystemParametersInfoW(unsigned action, unsigned param, void* out, unsigned) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  switch (action) {
    case SPI_GETWORKAREA:
      if (!out) return false;
      *static_cast<RECT*>(out) = l.work;
      return true;
    case SPI_GETWHEELSCROLLLINES:
      if (!out) return false;
      *static_cast<unsigned*>(out) = l.wheelLines;
      return true;
    // The setter takes its value from `param` and ignores `out`.
    case SPI_SETWHEELSCROLLLINES: l.wheelLines = param; return true;
    default: return false;
  }
}

void SetVirtualScreen(const RECT& monitor, const RECT& work) {
  Layer& l = L();
  std::lock_guard guard(l.lock);
  l.monitor = monitor;
  l.work = work;
}

}  // namespace pw
