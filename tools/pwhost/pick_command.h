// pwhost's "pick" command: the test host's sample desktop, picked at points through simulated
// input, and what picked objects map to in a fresh project's name mapping. Without points: one
// line per pickable object (LEFT TOP RIGHT BOTTOM<TAB>full name). Its arguments and usage are
// declared in arguments.cpp (`pwhost pick --help`).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 every point picked an object, 1 otherwise, 2 wrong arguments.
int RunPickCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
