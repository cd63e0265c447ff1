// pwhost's command line, parsed once and run: the table of commands by their first word. main.cpp
// hands it the line; in-process tests hand it a command's words.
//
// The line is parsed by the declaration (arguments.h): help, a wrong argument or an unknown
// command ends there with its exit code (0, 2); otherwise the command named runs with its parsed
// arguments. An exception that leaves a command is said ("pwhost: WHAT") and exits 1.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// Words: the whole line after "pwhost" ({"--module", "M.so", "run", "s.js"}). DefaultModule: the
// module when the line names none with --module.
int RunPwhost(const std::vector<std::string>& words, std::FILE* out, std::FILE* err, const std::string& defaultModule);

// RunPwhost of Command and Args ("editor", {"load", "F"}), the module Module.
int RunPwhostCommand(const std::string& command, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                     const std::string& module = {});

}  // namespace pw::host
