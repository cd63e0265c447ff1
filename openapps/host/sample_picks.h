// The run of `pwhost pick` on the test host's sample desktop (sample_desktop.h), in a host
// without dialogs: with no points, one line per pickable object ("LEFT TOP RIGHT BOTTOM<TAB>full
// name"; objects of the tested-window type that are neither of this process nor the screen
// panel); else each point picked in turn through simulated input (the pointer moves there and
// the button is released: "X,Y<TAB>full name" or "X,Y<TAB>nothing picked") and, with Map, each
// picked object mapped into a fresh project's name mapping (made in a temporary folder and
// removed after): "  item PATH<TAB>PROPERTIES<TAB>search root: yes|no<TAB>alias: NAME" per new
// item, or "  mapped already". Answers 0 when every point picked an object, else 1.
#pragma once

#include <cstdio>
#include <vector>

#include "host/samples/screen_point.h"

namespace pw::host {

int PickOnSampleDesktop(const std::vector<ScreenPoint>& points, bool map, std::FILE* out, std::FILE* err);

}  // namespace pw::host
