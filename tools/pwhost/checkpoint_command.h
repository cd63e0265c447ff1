// pwhost's "checkpoint" commands over a project file, with the Web Checkpoints plug-in's item
// types known to the host (the plug-in made in this process):
//
//   pwhost checkpoint types
//   pwhost checkpoint add P.pwp accessibility NAME --page MONIKER [--checks LIST]
//   pwhost checkpoint list P.pwp
//   pwhost checkpoint edit P.pwp NAME [--do ACTION]... [--ui FILE] [--readonly] [--refuse-changes]
//                          [--scheme N] [--png FILE]
//
// "edit" opens the element's docked editor in the host's workspace (checkpoint_edit.h).
// "add" makes the project when missing, then the Stores item and its WebTesting collection
// (found or made), the element, writes its page and checks (LIST: indexes 0-9 or the names alt,
// mailto, sizes, title, tabindex, links, activex, applets, multimedia, serverimages, joined by
// ","; all ten by default) and saves. A refused name exits 1 and writes nothing. The module
// is not loaded: its type library and resources are read from its file and registered here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// `args` are the words after "checkpoint"; the elements' run-time objects are described by the
// module's type library, read from ModulePath. 0 done, 1 refused or failed, 2 misused.
int RunCheckpointCommand(const std::vector<std::string>& args, const std::string& modulePath, std::FILE* out,
                         std::FILE* err);

}  // namespace pw::host
