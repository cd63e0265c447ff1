// pwhost's "options" commands: print an options XML file as a tree, and change one property of
// it through the options tree. Their arguments and usage are declared in arguments.cpp
// (`pwhost options --help`).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 done, 1 failed, 2 misused (also a value its type does not take).
int RunOptionsCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
