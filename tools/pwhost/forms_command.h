// pwhost's "forms" command: the sample form of every control kind under the user-interface
// schemes (checkpoints/ui/sample/forms_sample.h). Its arguments and usage are declared in
// arguments.cpp (`pwhost forms sample --help`).
//
// The command hands its arguments to the sample (RunFormsSample). Exit codes: those of the
// sample (0, 1), and 2 for bad arguments or an action text that does not parse (nothing runs
// then, no picture).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::uihost {

int RunFormsCommand(const host::Arguments& arguments, const host::CommandContext& context);

}  // namespace pw::uihost
