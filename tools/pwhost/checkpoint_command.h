// pwhost's "checkpoint" commands over a project file, with the Web Checkpoints plug-in's item
// types known to the host (the plug-in made in this process): the item types, a new checkpoint,
// the list, a comparison updated from a report's link, a checkpoint's docked editor
// (checkpoint_edit.h), a checkpoint made by its wizard (checkpoint_create.h). Their arguments and
// usage are declared in arguments.cpp (`pwhost checkpoint --help`).
//
// "add" makes the project when missing, then the Stores item and its WebTesting collection
// (found or made), the element, writes its page and checks and saves. A refused name exits 1 and
// writes nothing. The module is not loaded: its type library and resources are read from its
// file (the context's module) and registered here.
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 done, 1 refused or failed, 2 misused.
int RunCheckpointCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
