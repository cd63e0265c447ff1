// pwhost's "project" commands: the item types the host knows, the New Item dialog's check of a
// type's creation parameters, an item file of the host's Item type opened (created when missing,
// renamed on request) with its snapshot, and item files (or a project and its items, opened as every
// command opens a project: host/node_type_registry.h, OpenHostProject) followed for outside changes;
// a watch opens only what is there (a missing file is refused, nothing is made). They run without
// dialogs: questions refuse, nothing is deleted. The project
// explorer's subcommands are project_tree_command.h. Their arguments and usage are declared in
// arguments.cpp (`pwhost project --help`).
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// 0 done (valid), 1 failed (invalid), 2 misused. The context's module: the one whose Web
// Checkpoints plug-in the project explorer's commands make (project_tree_command.h).
int RunProjectCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
