// The screen: one monitor (1920 x 1080, work area 1920 x 1040 until a test sets another) and
// the system's parameters that the module reads.
#pragma once

#include <cstdint>

#include "platform/com/types.h"
#include "platform/ui/geometry.h"

namespace pw {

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

}  // namespace pw
