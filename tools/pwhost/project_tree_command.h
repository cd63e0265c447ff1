// pwhost's project explorer: "project new|tree|add|add-existing|remove|rename|events|folder" over a
// project file (.pwp) and the item files (.pwi) of the host's Item type beside it. Their
// arguments and usage are declared in arguments.cpp (`pwhost project --help`). The logical
// folders live in the project file only: no folder command moves or rewrites an item's file, and
// "folder remove" deletes the files of the items it takes with the folder only with
// --delete-files.
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// -1 when the subcommand is none of these; else the exit code: 0 done, 1 refused or failed
// (nothing written), 2 misused. With the module's file (the context's), its Web Checkpoints
// plug-in is made in this process, so a project's checkpoints load as themselves.
int RunProjectTreeCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
