// The commands of pwhost. Each lives in a file of its own here; main.cpp keeps the table that
// names them.
#pragma once

#include <string>
#include <vector>

#include "core/options/options_name_pool.h"

namespace pw::host {

struct CommandContext {
  std::string modulePath;         // --module, or the module beside pwhost
  std::vector<std::string> args;  // what follows the command's name
};

// The options name pool for as long as a command that reads or writes options or projects runs.
using NamePoolUnit = TOptionsNamePoolScope;

using CommandProc = int (*)(const CommandContext& context);

struct Command {
  const char* name;
  const char* usage;  // one line: arguments and what the command does
  CommandProc run;
  // More forms and options (lines), printed below the line by `pwhost help`; null: none.
  const char* details = nullptr;
};

// run's arguments and exit codes, as its usage error and `pwhost help` print them.
inline constexpr const char* kRunUsage =
    "SCRIPT.js [--log FILE] [--timeout SECONDS] [--browser chrome|iexplore [--url URL]] [--project P.pwp [--ide]] "
    "[--reports DIR]";
inline constexpr const char* kRunDetails =
    "run a test script: the log is printed and written to FILE; --timeout stops the script after SECONDS; a\n"
    "tested browser is opened before it and closed after; a project's objects join the script's globals\n"
    "(--ide: and the host's \"IDE\") and its changes are saved; report pages are written to DIR as N.html.\n"
    "Exit 0 passed (no error in the log), 1 the test failed (the log has errors), 2 wrong arguments,\n"
    "3 the run did not start or did not run to its end (a script error, a stop, a file not written)\n";

// main: load the module, disconnect its exposed objects, unload it.
int RunMainCommand(const CommandContext& context);
// plugins: load the module, print its registrator's table, drive the life of its plug-ins.
int RunPluginsCommand(const CommandContext& context);
// run SCRIPT.js [--log FILE]: run a test script against the host with the module loaded.
int RunScriptCommand(const CommandContext& context);
// record FILE [--out FILE] [--language L]: analyze and describe a recording file.
int RunRecordCommand(const CommandContext& context);

}  // namespace pw::host
