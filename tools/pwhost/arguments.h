// The arguments of every pwhost command, declared once (arguments.cpp, over CLI11): from that
// declaration come the one parser of a command line, each command's usage and help, `pwhost help`
// and the listing of commands and options that scripts and tests read.
//
// ParseArguments reads the whole line once (main.cpp through RunPwhost, command_line.h) and hands
// the command its Arguments; no command reads its own words. A command reads each value through
// the handle its declaration is made of (argument_names.h): a flag as given or not, a text, a
// number, a list of numbers, a font, already checked. A handle the command's declaration does not
// name, or names as another kind, raises UndeclaredArgument (a fault of the program, not of the
// user), so a misspelt or forgotten name fails the command's tests instead of reading as "not
// given".
//
// An option's value is the next word ("--log FILE") or the text after "=" ("--log=FILE"), read
// alike in both spellings. "--" ends the options: every word after it is positional. A word that
// begins with "--" (another option, or the "--" that ends them) is never an option's value; such
// a value is written "--log=--x" (or "./--x" for a file).
//
// What the parser refuses never reaches the command: a missing or unexpected word, an unknown
// option (with the one meant, "did you mean "--timeout"?"), an option without its value (at the
// line's end, before "--" or before another option: the message names the option that lacks it),
// an option of one value given twice, an empty value of an argument that may not be empty (a
// file's name, a URL, a page), a value outside its choices, a value on a flag ("--delete-files=
// false": a flag takes no value, whatever it is), a number that is not a whole decimal number
// within its range ("4294967696x300", "400junkx300"), a font whose size is no whole number in
// range or whose face pwhost does not draw, a file's name without the ending of the format the
// command writes (".png"), a value that a library's reading refuses (tab stops, a scroll code, a
// message, a keyboard layout, checks, a mode, a page's moniker, a type, an event set), an option
// without the one it needs, or none of the options of which one must be given; it says what is
// wrong (the argument, what it takes and the value) and then the usage, exit 2. `--help` or `-h`
// anywhere before "--", also where an option's value stands (`--log --help`), prints the usage of
// the command or group the words name (a group's leading words may be left out) and exits 0: it
// is never taken for a value, and no other word ("-h.png") asks for it. A command's own checks of
// a value that the declaration cannot judge alone say what is wrong through WrongArguments, with
// the same usage. A word that names no command or subcommand is refused with the names that are
// there and, for a misspelt one, the one that was meant ("did you mean "project"?").
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/pwhost/argument_names.h"

namespace pw::host {

// Reading an argument its command does not declare (or declares as another kind).
class UndeclaredArgument : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A font of the command line: "NAME:SIZE" (also "NAME,SIZE" when there is no ":"), the size in
// points.
struct FontArgument {
  std::string face;
  std::int32_t size = 0;
};

class Arguments {
 public:
  // The command's words as declared: "checkpoint edit", "project folder add".
  std::string command;

  // Whether the argument was given (a flag, an option, a positional word).
  bool Has(const ArgumentName& name) const;
  // The value of a text option or a positional word; Fallback when it was not given.
  std::string Text(const TextName& name, const std::string& fallback = {}) const;
  // Every value of a repeated option or of positional words (none when not given).
  std::vector<std::string> All(const ListName& name) const;
  // A whole number, checked against its declared range; Fallback when not given.
  std::int64_t Number(const NumberName& name, std::int64_t fallback = 0) const;
  // The numbers of a list ("WxH", "X,Y"), checked; empty when not given. Of a repeated or
  // positional list (pwhost pick's points): each value's numbers.
  std::vector<std::int64_t> Numbers(const NumbersName& name) const;
  std::vector<std::vector<std::int64_t>> AllNumbers(const NumbersName& name) const;
  // Whether a number list was given with its declared ending (",column" of --select).
  bool Suffixed(const NumbersName& name) const;
  double Decimal(const DecimalName& name, double fallback = 0) const;
  FontArgument Font(const FontName& name) const;
  // The options among Names as they were given, each followed by its value ("--do", "click X",
  // "--ui", "f.txt"): the words of TakeUiActionArgument.
  std::vector<std::string> InOrder(const std::vector<ArgumentName>& names) const;

  // Filled by ParseArguments.
  struct Value {
    std::vector<std::string> texts;
    std::vector<std::vector<std::int64_t>> numbers;  // a number option's, each value's
    std::vector<bool> suffixed;
  };
  std::map<std::string, ArgumentKind> declared;
  std::map<std::string, Value> values;
  std::vector<std::pair<std::string, std::string>> inOrder;

 private:
  const Value* Given(const ArgumentName& name) const;
};

// Parses Words (the whole command line after "pwhost": {"--module", "M.so", "run", ...}; the
// command's name first: {"checkpoint", "edit", "P.pwp", ...}) by the declaration. -1: Parsed holds
// the arguments and the command runs. Otherwise the exit code: 0 when the usage or the help was
// printed on Out (--help, -h, `pwhost help ...`), 2 when what is wrong and the usage were said on
// Err.
int ParseArguments(const std::vector<std::string>& words, Arguments& parsed, std::FILE* out, std::FILE* err);

// A value that the command itself refuses: "pwhost COMMAND: WHAT", then the command's usage, on
// Err; answers 2. Command: the declared words ("editor render").
int WrongArguments(std::FILE* err, const std::string& command, const std::string& what);

// The usage of Command ("usage: pwhost web ids [STEP]...") on Err, for what a library that reads
// its own values refused.
void PrintUsage(std::FILE* err, const std::string& command);

// Every declared command and group of subcommands, in the order of the help, as a command line
// writes its words: {"checkpoint", "edit"}, {"project", "folder", "P.pwp", "add"}.
std::vector<std::vector<std::string>> DeclaredCommands();

// One declared argument of a command, as tests and the README's check see it.
struct DeclaredArgument {
  std::string name;  // "--png", "P.pwp"
  ArgumentKind kind = ArgumentKind::Text;
  bool positional = false, required = false, repeated = false;
  bool file = false;                 // its value names a file or a folder
  bool nonEmpty = false;             // its value is never empty (a file's, a URL, a page)
  std::string shown;                 // its value as the usage writes it: "FILE", "WxH"
  std::vector<std::string> choices;  // of a value among choices
  bool ignoreCase = false;           // the choices are taken in any case
  std::vector<std::string> endings;  // the endings a file's name takes (".png"), in any case
  std::string sample;                // a value it takes ("400x300", "Face:12"), when it checks them
  std::string refused;               // a value it refuses at the parse ("0x1"); "": it takes any
  std::vector<std::string> oneOf;    // the options of which one must be given, itself among them
};
// The arguments of the command Words ("editor render"), in the declared order; leading words of a
// group ("project folder P.pwp add") first.
std::vector<DeclaredArgument> DeclaredArguments(const std::string& words);

}  // namespace pw::host
