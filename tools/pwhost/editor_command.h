// pwhost's "editor" commands, each one entry of the editor library: a text file loaded as the
// editor does (its encoding and lines), saved in an encoding, highlighted, exported to RTF and
// imported from it, painted as the editor shows it, the hint window's picture and timer, messages
// to the editor control and input scripts replayed on it. Their arguments and usage are declared
// in arguments.cpp (`pwhost editor --help`).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 done, 1 failed (unreadable or unrecognised content: OUT is not written); a wrong argument (an
// unknown scheme, message or keyboard layout, rejected tab stops) is refused by the declaration
// before the command runs (2).
int RunEditorCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
