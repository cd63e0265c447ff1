// The commands of pwhost. Each lives in a file of its own here and gets its arguments parsed
// (arguments.h); command_line.cpp keeps the table that names them, arguments.cpp the declaration
// of their arguments.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "core/options/options_name_pool.h"
#include "tools/pwhost/arguments.h"

namespace pw::host {

struct CommandContext {
  std::string modulePath;  // --module, or the module beside pwhost
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The options name pool for as long as a command that reads or writes options or projects runs.
using NamePoolUnit = TOptionsNamePoolScope;

// What a command that failed with an exception says after "pwhost ...: ": this program's own
// message or the system's as it is; a failure of the standard library in words (ExceptionText:
// never its bare name, such as "std::bad_alloc"), after what failed when the text names nothing
// the command was given: the files among its words and its file options that are there
// ("F.txt: out of memory"), else the command's words ("editor load: out of memory").
std::string FailureText(const Arguments& arguments, const std::exception& e);

// A command: its arguments as the declaration parsed them. Answers the exit code.
using CommandProc = int (*)(const Arguments& arguments, const CommandContext& context);

// main: load the module, disconnect its exposed objects, unload it.
int RunMainCommand(const Arguments& arguments, const CommandContext& context);
// plugins: load the module, print its registrator's table, drive the life of its plug-ins.
int RunPluginsCommand(const Arguments& arguments, const CommandContext& context);
// run: run a test script against the host with the module loaded.
int RunScriptCommand(const Arguments& arguments, const CommandContext& context);
// record: analyze and describe a recording file.
int RunRecordCommand(const Arguments& arguments, const CommandContext& context);

}  // namespace pw::host
