// pwhost's "ui" command, the sample form of the platform's window layer (host/ui/ui_runner.h),
// and the one reading of the `--do ACTION` and `--ui FILE` arguments that every command running UI
// actions shares. Its arguments and usage are declared in arguments.cpp (`pwhost ui sample
// --help`). The command hands its arguments to the sample (RunUiSample). Exit codes: those of the
// sample (0, 1), and 2 for bad arguments or an action text that does not parse (nothing runs
// then, no picture).
#pragma once

#include <cstdio>
#include <vector>

#include "host/ui/ui_actions.h"
#include "tools/pwhost/commands.h"

namespace pw::host {

int RunUiCommand(const Arguments& arguments, const CommandContext& context);

// The actions of the command's --do and --ui arguments in the order they were given, through
// the one reader uihost::TakeUiActionArgument, into Actions; false when a text or a file gives
// none (what the reader said and the usage on Err: the command exits 2).
bool UiActionsOf(const Arguments& arguments, std::vector<uihost::UiAction>& actions, std::FILE* err);

}  // namespace pw::host
