// pwhost's "web" commands: the web testing settings and the dynamic identifier patterns, run
// in-process against a test host (web/host/web_samples.h). Their arguments and usage are declared
// in arguments.cpp (`pwhost web --help`).
//
// "ids" builds the table of dynamic identifiers as a project load does, runs the steps in order
// (yes and no answer the next question; a question without one is answered no), and prints
// the table and the hook text. test=ID runs "Test..." and prints the matching row and the
// stable ID, "not used" or "no match".
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 done, 1 an action was disabled or failed, 2 misused (an unknown step or value; nothing runs
// then).
int RunWebCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
