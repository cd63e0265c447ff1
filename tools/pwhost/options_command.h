// pwhost's "options" commands: print an options XML file as a tree, and change one property of
// it through the options tree.
//
//   pwhost options dump FILE
//   pwhost options set FILE PATH TYPE VALUE
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

// `args` are the words after "options". Answers the exit code: 0 done, 1 failed, 2 misused.
int RunOptionsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The usage lines of the options commands.
// The command's forms and options, as its usage error and `pwhost help` print them.
inline constexpr const char* kOptionsUsage =
    "  options dump FILE\n"
    "           print the options XML file FILE as a tree: one line per node (node PATH) and\n"
    "           per property (prop PATH TYPE VALUE, and the field compressed after a Binary\n"
    "           value stored packed), fields separated by tabs\n"
    "  options set FILE PATH TYPE VALUE\n"
    "           set the property PATH (nodes and property name joined by /) of FILE to VALUE\n"
    "           of TYPE (Integer, String, Double, Int64, Binary as hexadecimal, Boolean) and\n"
    "           save FILE; missing nodes and a missing FILE are created\n";

}  // namespace pw::host
