// The arguments of every pwhost command, declared once (arguments.cpp, over CLI11): from that
// declaration come each command's parser, its usage and its help, `pwhost help` and the listing of
// commands and options that scripts read (`pwhost help --list`).
//
// A command reads its words with ParseArguments and gets them by the names its declaration gives
// them: a positional by its placeholder ("P.pwp", "NAME"), an option by its long name ("--png"), a
// flag as present or not. What the parser refuses never reaches the command: a missing or
// unexpected word, an unknown option, an option without its value, a value outside its choices;
// it says what is wrong and then the usage, and the command exits 2. `--help` or `-h` anywhere
// on a command or subcommand prints its usage and exits 0. A command's own checks of a value
// (a number's range, a file's format) say what is wrong through WrongArguments, with the same
// usage. A word that names no command or subcommand is refused with the names that are there
// and, for a misspelt one, the one that was meant ("did you mean "project"?").
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pw::host {

struct Arguments {
  // The command's words as declared: "checkpoint edit", "project folder add".
  std::string command;
  // Every value given, by its name ("P.pwp", "--do"), in order; a flag given has one empty value.
  std::map<std::string, std::vector<std::string>> values;
  // The options as they were given, in order: ("--do", "click X"), ("--ui", "f.txt"), ...
  std::vector<std::pair<std::string, std::string>> inOrder;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The last value of Name; Fallback when it was not given.
  std::string Text(const std::string& name, const std::string& fallback = {}) const;
  // Every value of Name (none when it was not given).
  std::vector<std::string> All(const std::string& name) const;
  // The options among Names as they were given, each followed by its value ("--do", "click X",
  // "--ui", "f.txt"): the words of TakeUiActionArgument.
  std::vector<std::string> Words(const std::vector<std::string>& names) const;
};

// Parses Words (the command's name first: {"checkpoint", "edit", "P.pwp", ...}; the whole command
// line after "pwhost" for the top level, {"--module", "M.so", "run", ...}) by the declaration.
// -1: Parsed holds the arguments and the command runs. Otherwise the exit code: 0 when the usage
// or the help was printed on Out (--help, -h, `pwhost help ...`), 2 when what is wrong and the
// usage were said on Err.
int ParseArguments(const std::vector<std::string>& words, Arguments& parsed, std::FILE* out, std::FILE* err);

// ParseArguments of the words after a command's name (Args of "pwhost checkpoint ARGS...").
int ParseArguments(const char* command, const std::vector<std::string>& args, Arguments& parsed, std::FILE* out,
                   std::FILE* err);

// A value that the command itself refuses: "pwhost COMMAND: WHAT", then the command's usage, on
// Err; answers 2. Command: the declared words ("editor render").
int WrongArguments(std::FILE* err, const std::string& command, const std::string& what);

// The usage of Command ("usage: pwhost web ids [STEP]...") on Err, for what a library that reads
// its own values refused.
void PrintUsage(std::FILE* err, const std::string& command);

// Every declared command and group of subcommands, in the order of the help, as a command line
// writes its words: {"checkpoint", "edit"}, {"project", "folder", "P.pwp", "add"}.
std::vector<std::vector<std::string>> DeclaredCommands();

}  // namespace pw::host
