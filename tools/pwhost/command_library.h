// The command library: pwhostcommands.so beside pwhost, holding every command but those of the
// module's main job ("plugins" and "main", which pwhost carries itself, so that the main job
// builds without the others). pwhost loads it when one of its commands is asked for and calls
// its one export, after the apartment and the registry files are set up (libpwplatform, which
// both share). The library stays loaded until the process ends.
#pragma once

#include "tools/pwhost/commands.h"

namespace pw::host {

// The library's file name, in pwhost's folder (HostFolder()).
inline constexpr const char* kCommandLibraryFile = "pwhostcommands.so";
// The name of its export, a CommandLibraryEntry.
inline constexpr const char* kCommandLibraryEntry = "pwhost_run_command";
// Runs the command NAME with CONTEXT and answers its exit code; a name the library does not hold
// is a wrong argument (a message, 2). Exceptions leave it as the commands throw them.
using CommandLibraryEntry = int (*)(const char* name, const CommandContext& context);

}  // namespace pw::host
