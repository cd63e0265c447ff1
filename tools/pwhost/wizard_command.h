// pwhost's "wizard" command: the test host's sample data-driven wizard
// (checkpoints/wizard/sample/). Its arguments and usage are declared in arguments.cpp (`pwhost
// wizard sample --help`).
//
// The command hands its arguments to the sample (RunWizardSample). Exit codes: those of the
// sample (0, 1), and 2 for bad arguments or an action text that does not parse (nothing runs
// then).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

int RunWizardCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
