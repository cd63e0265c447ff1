// pwhost's arguments as the one declaration parses them (tools/pwhost/arguments.h), in-process over
// every command and subcommand: --help and -h print its usage and exit 0, a wrong argument says
// what is wrong and then the usage and exits 2, a misspelt command suggests the right one; and a
// few runs of pwhost itself, end to end.
#include "tools/pwhost/arguments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tests/support/build_paths.h"

namespace pw::host {
namespace {

struct Parsed {
  int code;
  std::string out, err;
  Arguments arguments;
};

Parsed Parse(const std::vector<std::string>& words) {
  Arguments arguments;
  const auto run =
      test::CaptureRun([&](std::FILE* out, std::FILE* err) { return ParseArguments(words, arguments, out, err); });
  return {run.code, run.out, run.err, arguments};
}

std::string Line(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// The declared words of a command line's words: {"project", "folder", "P.pwp", "add"} is "project
// folder add".
std::string Declared(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words)
    if (w != "P.pwp") line += (line.empty() ? "" : " ") + w;
  return line;
}

TEST(PwhostArguments, HelpAndAWrongArgumentOfEveryCommandAndSubcommand) {
  const auto commands = DeclaredCommands();
  ASSERT_GE(commands.size(), 60u);
  for (const auto& words : commands) {
    SCOPED_TRACE(Line(words));
    for (const char* help : {"--help", "-h"}) {
      std::vector<std::string> line = words;
      line.push_back(help);
      const Parsed p = Parse(line);
      EXPECT_EQ(p.code, 0);
      EXPECT_EQ(p.err, "");
      EXPECT_EQ(p.out.rfind("usage: pwhost " + words[0], 0), 0u) << p.out;
      EXPECT_NE(p.out.find(" " + words.back()), std::string::npos) << p.out;
    }
    std::vector<std::string> line = words;
    line.push_back("--no-such-option");
    const Parsed p = Parse(line);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err.rfind("pwhost " + Declared(words) + ": unknown option \"--no-such-option\"\nusage: pwhost ", 0), 0u)
        << p.err;
  }
}

TEST(PwhostArguments, WrongArgumentsSayWhatIsWrongThenTheUsage) {
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"projct", "types"},
       "pwhost: unknown command \"projct\"; did you mean \"project\"?\nusage: pwhost [--module FILE] [COMMAND "
       "[ARGUMENTS]]\n       pwhost help    the commands and their arguments\n"},
      {{"hepl"}, "pwhost: unknown command \"hepl\"; did you mean \"help\"?\n"},
      {{"project", "tyeps"}, "pwhost project: unknown subcommand \"tyeps\"; did you mean \"types\"?\nusage: "},
      {{"checkpoint", "edti", "P.pwp", "A"},
       "pwhost checkpoint: unknown subcommand \"edti\"; did you mean \"edit\"?\n"},
      {{"project", "folder", "P.pwp", "ad", "X"},
       "pwhost project folder: unknown subcommand \"ad\"; did you mean \"add\"?\n"},
      {{"frobnicate"}, "pwhost: unknown command \"frobnicate\": plugins, main, run, "},
      {{"options", "set", "F", "Settings/Count", "Integer"},
       "pwhost options set: missing VALUE\nusage: pwhost options set FILE PATH TYPE VALUE\n"},
      {{"options", "set", "F", "Settings/Name", "String", "-abc"},
       "pwhost options set: unknown option \"-abc\" (a word that begins with \"-\" goes after \"--\")\nusage: "},
      {{"run"}, "pwhost run: missing SCRIPT.js\nusage: pwhost run SCRIPT.js [--log FILE]"},
      {{"run", "a.js", "b.js"}, "pwhost run: unexpected argument \"b.js\"\nusage: pwhost run SCRIPT.js"},
      {{"run", "a.js", "--log"}, "pwhost run: --log needs its value FILE\nusage: "},
      {{"run", "a.js", "--url", "u"}, "pwhost run: --url needs --browser\n"},
      {{"run", "a.js", "--browser", "lynx"}, "pwhost run: --browser takes chrome|iexplore, not \"lynx\"\n"},
      {{"checkpoint", "create", "P.pwp", "frob"}, "pwhost checkpoint create: KIND takes accessibility|comparison"},
      {{"editor"},
       "pwhost editor: missing the subcommand: load, save, highlight, to-rtf, from-rtf, render, query,\n  "
       "replay or hint\nusage: pwhost editor load FILE"},
      {{"--module"}, "pwhost: --module needs its value FILE\n"},
      {{"--module="}, "pwhost: --module needs its value FILE, not an empty one\n"},
      {{"--module", "--", "main"}, "pwhost: --module needs its value FILE before \"--\", which ends the options\n"},
      {{"--module", "--modul", "main"}, "pwhost: --module needs its value FILE, not the option \"--modul\""},
      // An option's value is never another option, nor the "--" that ends them; the option that
      // lacks it is named, not the word after it.
      {{"run", "a.js", "--log", "--timeout"}, "pwhost run: --log needs its value FILE, not the option \"--timeout\""},
      {{"run", "a.js", "--log", "--timeout", "5"},
       "pwhost run: --log needs its value FILE, not the option \"--timeout\" (a value that begins with \"--\" is "
       "written --log=VALUE)\nusage: pwhost run "},
      {{"picture", "compare", "A", "B", "--diff", "--colors", "3"},
       "pwhost picture compare: --diff needs its value OUT, not the option \"--colors\""},
      {{"run", "ide.js", "--log", "--", "--ide=false", "--project", "P.pwp"},
       "pwhost run: --log needs its value FILE before \"--\", which ends the options\nusage: "},
      {{"editor", "render", "t.txt", "--out", "--", "-h"},
       "pwhost editor render: --out needs its value PNG before \"--\""},
      // After "--" a word is positional, "-h" and "--" too: one too many is unexpected.
      {{"picture", "find", "a", "b", "--", "-h"}, "pwhost picture find: unexpected argument \"-h\"\nusage: "},
      {{"picture", "find", "a", "b", "--", "--"}, "pwhost picture find: unexpected argument \"--\"\nusage: "},
      {{"options", "set", "F", "S/Name", "String", "--"}, "pwhost options set: missing VALUE\nusage: "},
      // A "--" before the command's words ends the options as well.
      {{"--", "run", "s.js", "--log", "x"}, "pwhost run: unexpected argument \"--log\"\nusage: "},
      {{"--", "--help"}, "pwhost: unknown command \"--help\"; did you mean \"help\"?\n"},
      {{"project", "--", "-h"}, "pwhost project: unknown subcommand \"-h\""},
      // A file's name is never empty, in either spelling.
      {{"run", "s.js", "--log", ""}, "pwhost run: --log needs its value FILE, not an empty one\nusage: "},
      {{"run", "s.js", "--log="}, "pwhost run: --log needs its value FILE, not an empty one\nusage: "},
      {{"run", "s.js", "--log=", "s.js"}, "pwhost run: --log needs its value FILE, not an empty one\nusage: "},
      {{"ui", "sample", "--png", ""}, "pwhost ui sample: --png needs its value FILE, not an empty one\n"},
      {{"run", "--reports", "", "s.js"}, "pwhost run: --reports needs its value DIR, not an empty one\n"},
      // A view option of render and replay only.
      {{"editor", "query", "F", "--framed", "WM_GETTEXTLENGTH"},
       "pwhost editor query: unknown option \"--framed\"\nusage: pwhost editor query FILE "},
      {{"--frob"}, "pwhost: unknown option \"--frob\"\n"},
      {{"help", "projct"}, "pwhost help: unknown command \"projct\"; did you mean \"project\"?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Line(c.words));
    const Parsed p = Parse(c.words);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err.substr(0, c.said.size()), c.said);
  }
}

// What a command gets: its declared words, each value by its name, the options in their order.
TEST(PwhostArguments, TheCommandGetsItsValuesByTheirNames) {
  const Parsed p = Parse({"--module", "m.so", "checkpoint", "edit", "P.pwp", "Cmp", "--do", "click A", "--ui", "f.ui",
                          "--do", "click B", "--png", "b.png", "--readonly", "--readonly"});
  ASSERT_EQ(p.code, -1) << p.err;
  const Arguments& a = p.arguments;
  EXPECT_EQ(a.command, "checkpoint edit");
  EXPECT_EQ(a.Text(arg::kModule), "m.so");
  EXPECT_EQ(a.Text(arg::kProject), "P.pwp");
  EXPECT_EQ(a.Text(arg::kName), "Cmp");
  EXPECT_EQ(a.Text(arg::kPng), "b.png");
  EXPECT_TRUE(a.Has(arg::kReadOnly));
  EXPECT_FALSE(a.Has(arg::kScheme));
  EXPECT_EQ(a.Number(arg::kScheme, 3), 3);
  EXPECT_EQ(a.InOrder({arg::kDo, arg::kUi}),
            (std::vector<std::string>{"--do", "click A", "--ui", "f.ui", "--do", "click B"}));
  // Words that name other commands are values where a value stands; a number is a value too.
  const Parsed names = Parse({"project", "new", "P.pwp", "tree", "run", "help"});
  ASSERT_EQ(names.code, -1) << names.err;
  EXPECT_EQ(names.arguments.All(arg::kNames), (std::vector<std::string>{"tree", "run", "help"}));
  const Parsed negative = Parse({"picture", "find", "a.png", "b.png", "--left", "-3", "--colors", "255"});
  ASSERT_EQ(negative.code, -1) << negative.err;
  EXPECT_EQ(negative.arguments.Number(arg::kLeft), -3);
  EXPECT_EQ(negative.arguments.Number(arg::kColors), 255);
  // "--name=VALUE" at the top level as in a command; a value that begins with "-" or "--" is
  // written so (or "./--x" for a file); a word that begins with one "-" is a value.
  const Parsed joined = Parse({"--module=m.so", "run", "s.js", "--log=--x", "--reports", "./--r"});
  ASSERT_EQ(joined.code, -1) << joined.err;
  EXPECT_EQ(joined.arguments.Text(arg::kModule), "m.so");
  EXPECT_EQ(joined.arguments.Text(arg::kLog), "--x");
  EXPECT_EQ(joined.arguments.Text(arg::kReports), "./--r");
  const Parsed dashed = Parse({"checkpoint", "edit", "P.pwp", "N", "--do", "-x", "--png=-.png", "--", "--"});
  ASSERT_EQ(dashed.code, 2);  // NAME is given: the "--" after "--" is one word too many
  const Parsed dashes = Parse({"checkpoint", "edit", "P.pwp", "--do", "-x", "--png=-.png", "--", "--"});
  ASSERT_EQ(dashes.code, -1) << dashes.err;
  EXPECT_EQ(dashes.arguments.All(arg::kDo), std::vector<std::string>{"-x"});
  EXPECT_EQ(dashes.arguments.Text(arg::kPng), "-.png");
  EXPECT_EQ(dashes.arguments.Text(arg::kName), "--");
  // A "--" before the command's words, or where a leading word stands, ends the options too.
  const Parsed early = Parse({"--module", "m.so", "--", "run", "-s.js"});
  ASSERT_EQ(early.code, -1) << early.err;
  EXPECT_EQ(early.arguments.Text(arg::kScript), "-s.js");
  const Parsed leading = Parse({"project", "folder", "--", "-p.pwp", "add", "--in"});
  ASSERT_EQ(leading.code, -1) << leading.err;
  EXPECT_EQ(leading.arguments.command, "project folder add");
  EXPECT_EQ(leading.arguments.Text(arg::kProject), "-p.pwp");
  EXPECT_EQ(leading.arguments.Text(arg::kName), "--in");
  // After "--" a word is the user's, "--help" too.
  const Parsed value = Parse({"options", "set", "F", "S/Name", "String", "--", "--help"});
  ASSERT_EQ(value.code, -1) << value.err;
  EXPECT_EQ(value.arguments.Text(arg::kValue), "--help");
  // No command: the main job.
  EXPECT_EQ(Parse({}).arguments.command, "plugins");
}

// Whether Command ("project folder") is a group of subcommands.
bool IsGroup(const std::string& command) {
  for (const auto& words : DeclaredCommands())
    if (Declared(words).rfind(command + " ", 0) == 0) return true;
  return false;
}

// A value Argument takes: a choice, its sample, a file's name in the scratch folder (with the
// ending it takes), a word.
std::string ValueOf(const DeclaredArgument& a, const test::ScratchDir& dir) {
  if (!a.choices.empty()) return a.choices[0];
  if (!a.sample.empty()) return a.sample;
  if (a.file) return dir.Utf8File("x-" + a.name + (a.endings.empty() ? "" : a.endings[0]));
  return "v";
}

// The scratch folder and the values that make a declared command's line parse: its words (a
// group's leading P.pwp in its place), then each required positional word and option with a value
// it takes (a choice, a number of its range, a file of the scratch folder).
// Instead: values in place of the valid ones, by the argument's name (a positional word's too, also
// of one that is not required, and a group's leading "P.pwp").
std::vector<std::string> ValidLine(const std::vector<std::string>& words, const test::ScratchDir& dir,
                                   const std::map<std::string, std::string>& instead = {}) {
  std::vector<std::string> line;
  bool leading = false;
  for (const auto& w : words) {
    leading = leading || w == "P.pwp";
    line.push_back(w != "P.pwp" ? w : instead.count(w) ? instead.at(w) : dir.Utf8File("P.pwp"));
  }
  for (const auto& a : DeclaredArguments(Declared(words))) {
    // Of the options of which one must be given, the first.
    const bool first = !a.oneOf.empty() && a.oneOf[0] == a.name;
    const bool replaced = instead.count(a.name) > 0;
    if ((!a.required && !first && !(replaced && a.positional)) || (leading && a.name == "P.pwp")) continue;
    if (!a.positional) line.push_back(a.name);
    line.push_back(replaced ? instead.at(a.name) : ValueOf(a, dir));
  }
  return line;
}

// Line without the option Name and its value.
std::vector<std::string> Without(std::vector<std::string> line, const std::string& name) {
  const auto at = std::find(line.begin(), line.end(), name);
  if (at != line.end()) line.erase(at, at + 2);
  return line;
}

// Every run of a bad line: exit 2 (or 0 for help), nothing written into the scratch folder, what
// is wrong said with the argument's name.
struct Refusal {
  std::vector<std::string> line;
  int code;
  std::string said;  // at the start of the output (help) or inside the error
};

void ExpectRefused(const Refusal& r, const test::ScratchDir& dir) {
  SCOPED_TRACE(Line(r.line));
  const auto run =
      test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhost(r.line, out, err, dir.Utf8File("M")); });
  EXPECT_EQ(run.code, r.code) << run.out << run.err;
  if (r.code == 0) EXPECT_EQ(run.out.rfind(r.said, 0), 0u) << run.out;
  else EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "the command wrote files";
}

// The digits of Sample changed into a number that does not fit (beyond 32 and 64 bits) or into
// junk: first the first number of the value, then its last ("400x4294967596").
std::vector<std::string> BadNumbers(const std::string& sample) {
  std::vector<std::string> bad;
  const std::regex digits("[0-9]+");
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (auto m = std::sregex_iterator(sample.begin(), sample.end(), digits); m != std::sregex_iterator(); ++m)
    runs.emplace_back(static_cast<std::size_t>(m->position()), static_cast<std::size_t>(m->length()));
  for (const auto& [at, size] : {runs.front(), runs.back()}) {
    const std::string n = sample.substr(at, size);
    for (const std::string& other : {std::to_string(4294967296LL + std::stoll(n)), std::string("99999999999999999999"),
                                     n + "junk", "0x" + n, " " + n, "+" + n})
      bad.push_back(sample.substr(0, at) + other + sample.substr(at + size));
  }
  return bad;
}

// Over every declared command, from the declaration itself (a new flag or number is in the table
// as it is declared): a flag given a value is refused whatever the value; an option whose value
// is --help or -h prints the usage; a number that overflows or holds junk is refused; and nothing
// is written.
TEST(PwhostArguments, EveryFlagNumberAndValueOfEveryCommand) {
  std::size_t flags = 0, numbers = 0, values = 0;
  for (const auto& words : DeclaredCommands()) {
    test::ScratchDir dir;
    const std::vector<std::string> line = ValidLine(words, dir);
    // A group of subcommands: its subcommands are in the table on their own.
    if (IsGroup(Declared(words))) continue;
    {
      SCOPED_TRACE(Line(line));
      const Parsed valid = Parse(line);
      EXPECT_TRUE(valid.code == -1 || (valid.code == 0 && words[0] == "help")) << valid.err;
    }
    for (const auto& a : DeclaredArguments(Declared(words))) {
      auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> bad = line;
        // Positional words go after the others' values; an option anywhere.
        bad.insert(bad.end(), more.begin(), more.end());
        return bad;
      };
      if (a.kind == ArgumentKind::Flag) {
        for (const char* value : {"false", "0", "x", "true", "no", ""}) {
          ExpectRefused({with({a.name + "=" + value}), 2, a.name + " is a flag and takes no value"}, dir);
          ++flags;
        }
        continue;
      }
      if (!a.positional) {
        for (const std::vector<std::string>& help :
             {std::vector<std::string>{a.name, "--help"}, {a.name, "-h"}, {a.name + "=--help"}, {a.name + "=-h"}}) {
          ExpectRefused({with(help), 0, "usage: pwhost " + words[0]}, dir);
          ++values;
        }
      }
      // The numbers (and the counts of --scroll): Text values with digits are read otherwise.
      if (a.kind == ArgumentKind::Text || a.sample.empty() || a.sample.find_first_of("0123456789") == std::string::npos)
        continue;
      for (const auto& bad : BadNumbers(a.sample)) {
        std::vector<std::string> more =
            a.positional ? std::vector<std::string>{bad} : std::vector<std::string>{a.name, bad};
        // A positional number goes after "--" when it begins with "-".
        if (a.positional && bad.rfind("-", 0) == 0) more.insert(more.begin(), "--");
        ExpectRefused({with(more), 2, a.name + " takes "}, dir);
        ++numbers;
      }
    }
  }
  // The table covers what the commands declare (these counts only grow).
  EXPECT_GE(flags, 6u * 30);
  EXPECT_GE(values, 4u * 60);
  EXPECT_GE(numbers, 12u * 25);
}

// The current folder for a scope: a refused line that wrote a file named by a word of it (a PNG
// named "--trace") writes it there.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// Over every declared command, from the declaration itself: every option that takes a value,
// followed by every option of the command (with its value when it takes one), by "--" (alone and
// before a word), given an empty value in both spellings, and given a value by "=". An option
// is never another's value, nor is "--": the option that lacks its value is named, exit 2, and
// nothing is written (also not in the current folder, where a file named by the next word would
// go). An empty value reads alike in both spellings, and an option that names a file refuses it.
// A value that begins with "-" is reachable by "=" (and a file's by "./").
TEST(PwhostArguments, NoOptionTakesAnotherOptionOrTheEndOfOptionsAsItsValue) {
  std::size_t followed = 0, ended = 0, empty = 0, files = 0;
  for (const auto& words : DeclaredCommands()) {
    if (IsGroup(Declared(words))) continue;
    test::ScratchDir dir;
    const InFolder in(dir.Path());
    const std::vector<std::string> line = ValidLine(words, dir);
    const auto arguments = DeclaredArguments(Declared(words));
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> full = line;
      full.insert(full.end(), more.begin(), more.end());
      return full;
    };
    for (const auto& a : arguments) {
      if (a.positional || a.kind == ArgumentKind::Flag) continue;
      const std::string needs = a.name + " needs its value " + a.shown;
      for (const auto& b : arguments) {
        if (b.positional) continue;
        std::vector<std::string> more{a.name, b.name};
        if (b.kind != ArgumentKind::Flag) more.push_back(ValueOf(b, dir));
        ExpectRefused({with(more), 2, needs + ", not the option \"" + b.name + "\""}, dir);
        if (b.kind != ArgumentKind::Flag)
          ExpectRefused({with({a.name, b.name + "=" + ValueOf(b, dir)}), 2, needs + ", not the option \"" + b.name},
                        dir);
        ++followed;
      }
      for (const std::vector<std::string>& end : {std::vector<std::string>{"--"}, {"--", "--help"}, {"--", "x"}}) {
        std::vector<std::string> more{a.name};
        more.insert(more.end(), end.begin(), end.end());
        ExpectRefused({with(more), 2, needs + " before \"--\", which ends the options"}, dir);
        ++ended;
      }
      {
        SCOPED_TRACE(Line(with({a.name, ""})));
        const Parsed apart = Parse(with({a.name, ""})), joined = Parse(with({a.name + "="}));
        EXPECT_EQ(apart.code, joined.code);
        EXPECT_EQ(apart.err, joined.err);
        if (apart.code == -1) {
          ASSERT_EQ(apart.arguments.values.count(a.name), 1u);
          EXPECT_EQ(apart.arguments.values.at(a.name).texts.back(), "");
          EXPECT_EQ(joined.arguments.values.at(a.name).texts, apart.arguments.values.at(a.name).texts);
        }
        ++empty;
      }
      {
        SCOPED_TRACE(Line(with({a.name + "=" + ValueOf(a, dir)})));
        const Parsed apart = Parse(with({a.name, ValueOf(a, dir)})),
                     joined = Parse(with({a.name + "=" + ValueOf(a, dir)}));
        EXPECT_EQ(apart.code, joined.code);
        EXPECT_EQ(apart.err, joined.err);  // "--url needs --browser" in both
        if (apart.code == -1 && joined.code == -1)
          EXPECT_EQ(joined.arguments.values.at(a.name).texts, apart.arguments.values.at(a.name).texts);
      }
      if (a.nonEmpty)
        for (const std::vector<std::string>& nothing : {std::vector<std::string>{a.name, ""}, {a.name + "="}})
          ExpectRefused({with(nothing), 2, needs + ", not an empty one"}, dir);
      if (!a.file) continue;
      const std::string ending = a.endings.empty() ? "" : a.endings[0];
      for (const std::string& dashed : {"--x" + ending, "-x" + ending, "./--x" + ending}) {
        const std::vector<std::string> more =
            dashed.rfind("--", 0) == 0 ? std::vector<std::string>{a.name + "=" + dashed} : std::vector{a.name, dashed};
        // In place of the valid line's value of a required option.
        std::vector<std::string> given = Without(line, a.name);
        given.insert(given.end(), more.begin(), more.end());
        SCOPED_TRACE(Line(given));
        const Parsed p = Parse(given);
        ASSERT_EQ(p.code, -1) << p.err;
        EXPECT_EQ(p.arguments.values.at(a.name).texts, std::vector<std::string>{dashed});
      }
      ++files;
    }
  }
  // The table covers what the commands declare (these counts only grow).
  EXPECT_GE(followed, 1000u);
  EXPECT_GE(ended, 3u * 80);
  EXPECT_GE(empty, 80u);
  EXPECT_GE(files, 20u);
}

// A word that begins with "-h" and is not "-h" is no help, in every slot of every command: where a
// command's, a leading or a positional word stands it is an unknown option (exit 2; after "--" it
// is the word), where an option's value stands it is the value. The usage is never printed on the
// output for it.
TEST(PwhostArguments, AWordThatBeginsWithMinusHIsNoHelp) {
  std::size_t positional = 0, values = 0;
  const std::vector<std::string> dashed = {"-h.png", "-hx", "-help", "-hfile", "-h=1"};
  for (const auto& words : DeclaredCommands()) {
    test::ScratchDir dir;
    const std::string command = Declared(words);
    if (IsGroup(command)) {
      // In place of each word of a group's line after the first.
      for (std::size_t at = 1; at <= words.size(); ++at)
        for (const auto& word : dashed) {
          std::vector<std::string> line(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at));
          line.push_back(word);
          SCOPED_TRACE(Line(line));
          const Parsed p = Parse(line);
          EXPECT_EQ(p.code, 2);
          EXPECT_EQ(p.out, "");
          EXPECT_NE(p.err.find("unknown option \"" + word + "\""), std::string::npos) << p.err;
        }
      continue;
    }
    for (const auto& a : DeclaredArguments(command)) {
      if (a.kind == ArgumentKind::Flag) continue;
      for (const auto& word : dashed) {
        if (a.positional) {
          const std::vector<std::string> line = ValidLine(words, dir, {{a.name, word}});
          SCOPED_TRACE(Line(line));
          const Parsed p = Parse(line);
          EXPECT_EQ(p.code, 2);
          EXPECT_EQ(p.out, "");
          EXPECT_NE(p.err.find("unknown option \"" + word + "\""), std::string::npos) << p.err;
          ++positional;
          continue;
        }
        std::vector<std::string> line = Without(ValidLine(words, dir), a.name);
        line.insert(line.end(), {a.name, word});
        SCOPED_TRACE(Line(line));
        const Parsed p = Parse(line);
        EXPECT_NE(p.code, 0) << p.out;
        EXPECT_EQ(p.out, "");
        // Taken as the value, or refused as a value of its kind (not a choice, not a number) or
        // for what it needs ("--url needs --browser"), naming the option.
        if (p.code == -1) EXPECT_EQ(p.arguments.values.at(a.name).texts, std::vector<std::string>{word});
        else EXPECT_EQ(p.err.rfind("pwhost " + command + ": " + a.name + " ", 0), 0u) << p.err;
        ++values;
      }
    }
  }
  EXPECT_GE(positional, 5u * 60);
  EXPECT_GE(values, 5u * 100);
  // The top level, and after "--": the word of the user's.
  EXPECT_EQ(Parse({"-hx"}).code, 2);
  EXPECT_EQ(Parse({"-hx"}).out, "");
  const struct {
    std::vector<std::string> words;
    ArgumentName name;
  } after[] = {
      {{"run", "--", "-h.js"}, arg::kScript},
      {{"editor", "load", "--", "-hfile"}, arg::kFile},
      {{"project", "item", "--", "-h.pwi"}, arg::kItemFile},
      {{"options", "set", "o.xml", "Settings/N", "String", "--", "-help"}, arg::kValue},
      {{"project", "folder", "--", "-h.pwp", "add", "X"}, arg::kProject},
  };
  for (const auto& c : after) {
    SCOPED_TRACE(Line(c.words));
    const Parsed p = Parse(c.words);
    ASSERT_EQ(p.code, -1) << p.err;
    EXPECT_EQ(p.arguments.values.at(c.name.name).texts.front().rfind("-h", 0), 0u);
  }
}

// Every option that takes one value, of every command, given twice (in either spelling, the same
// value or another) is refused naming it, exit 2, nothing written; one that may be repeated keeps
// each value in order. A flag given twice is given.
TEST(PwhostArguments, AnOptionOfOneValueGivenTwiceIsRefused) {
  std::size_t twice = 0, repeated = 0;
  for (const auto& words : DeclaredCommands()) {
    const std::string command = Declared(words);
    if (IsGroup(command)) continue;
    test::ScratchDir dir;
    for (const auto& a : DeclaredArguments(command)) {
      if (a.positional || a.kind == ArgumentKind::Flag) continue;
      const std::vector<std::string> line = Without(ValidLine(words, dir), a.name);
      const std::string v = ValueOf(a, dir);
      auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> full = line;
        full.insert(full.end(), more.begin(), more.end());
        return full;
      };
      if (a.repeated) {
        const Parsed p = Parse(with({a.name, v, a.name + "=" + v}));
        ASSERT_EQ(p.code, -1) << p.err;
        EXPECT_EQ(p.arguments.values.at(a.name).texts, (std::vector<std::string>{v, v}));
        ++repeated;
        continue;
      }
      for (const auto& more : {std::vector<std::string>{a.name, v, a.name, v},
                               {a.name + "=" + v, a.name, v},
                               {a.name, v, a.name + "=" + v + "x"}}) {
        ExpectRefused({with(more), 2, a.name + " is given twice (\""}, dir);
        ExpectRefused({with(more), 2, "\"); it takes one value\nusage: pwhost " + words[0]}, dir);
        ++twice;
      }
    }
  }
  EXPECT_GE(twice, 3u * 80);
  EXPECT_GE(repeated, 5u);  // --do of five commands, --scroll, --command
  for (const auto& line : {std::vector<std::string>{"run", "s.js", "--log", "a.log", "--log", "b.log"},
                           {"run", "s.js", "--timeout", "5", "--timeout", "6"},
                           {"--module", "a.so", "--module=b.so", "main"}}) {
    SCOPED_TRACE(Line(line));
    const Parsed p = Parse(line);
    EXPECT_EQ(p.code, 2);
    EXPECT_NE(p.err.find(" is given twice"), std::string::npos) << p.err;
  }
  const Parsed flags =
      Parse({"checkpoint", "add", "P.pwp", "comparison", "N", "--page", "P", "--html", "a.html", "--raw", "--raw"});
  EXPECT_EQ(flags.code, -1) << flags.err;
}

// Every value that the declaration checks (a choice, a number, a font, a file's ending, what a
// library reads: tab stops, a scroll, a message, a keyboard layout, checks, a mode, a page, a
// type, an event set), of every command, is refused at the parse when it is wrong: exit 2, the
// argument and the value named with what it takes, then the usage, nothing written. None is left
// to fail later in a library's words.
TEST(PwhostArguments, EveryValueTheDeclarationChecksIsRefusedAtTheParse) {
  std::size_t refused = 0;
  for (const auto& words : DeclaredCommands()) {
    const std::string command = Declared(words);
    if (IsGroup(command)) continue;
    test::ScratchDir dir;
    for (const auto& a : DeclaredArguments(command)) {
      const bool checked = !a.choices.empty() || !a.endings.empty() || a.kind == ArgumentKind::Number ||
                           a.kind == ArgumentKind::Numbers || a.kind == ArgumentKind::Decimal ||
                           a.kind == ArgumentKind::Font;
      if (checked) EXPECT_NE(a.refused, "") << command << " " << a.name << ": a checked value with none refused";
      if (a.refused.empty()) continue;
      std::vector<std::string> line;
      if (a.positional && a.refused.rfind("-", 0) == 0) {
        // A positional word that begins with "-" goes after "--" (pick's points: the only words).
        line = ValidLine(words, dir);
        line.insert(line.end(), {"--", a.refused});
      } else if (a.positional) {
        line = ValidLine(words, dir, {{a.name, a.refused}});
      } else {
        line = Without(ValidLine(words, dir), a.name);
        line.insert(line.end(), {a.name, a.refused});
      }
      SCOPED_TRACE(Line(line));
      const auto run = test::CaptureRun(
          [&](std::FILE* out, std::FILE* err) { return RunPwhost(line, out, err, dir.Utf8File("M")); });
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind("pwhost " + command + ": " + a.name + " takes ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(", not \""), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("\nusage: pwhost " + words[0]), std::string::npos) << run.err;
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
      ++refused;
    }
  }
  EXPECT_GE(refused, 80u);
  // What a user meets, with what it takes.
  const struct {
    std::vector<std::string> words;
    std::string said;
  } cases[] = {
      {{"picture", "convert", "s.png", "o.png", "--size", "0x0"},
       "--size takes WxH, whole numbers from 1x1 to 2147483647x2147483647, not \"0x0\""},
      {{"picture", "convert", "s.png", "o.png", "--size", "-5x5"}, "--size takes WxH"},
      {{"picture", "convert", "s.png", "o.png", "--stretch", "0x0"}, "--stretch takes WxH"},
      {{"picture", "convert", "s.png", "o.png", "--rect", "0,0,0,0"}, "--rect takes X,Y,W,H"},
      {{"picture", "convert", "s.png", "o.png", "--halftone"}, "--halftone needs --stretch"},
      {{"editor", "load", "f.txt", "--tabs", "abc"},
       "--tabs takes tab stops: whole numbers from 1 to 255 in ascending order, separated by blanks (\"4\", \"4 8 "
       "16\"), not \"abc\""},
      {{"editor", "load", "f.txt", "--tabs", "8 4"}, "--tabs takes tab stops"},
      {{"editor", "load", "f.txt", "--tabs", "+4"}, "--tabs takes tab stops"},
      {{"editor", "load", "f.txt", "--tabs", "\"4\""}, "--tabs takes tab stops"},
      {{"editor", "load", "f.txt", "--tabs", ""}, "--tabs takes tab stops"},
      {{"editor", "highlight", "--scheme", "Pascal", "f.txt"},
       "--scheme takes empty|pascal|cpp|csharp|java|basic|cobol|fortran|asm|fsharp|script, not \"Pascal\""},
      {{"editor", "render", "f.txt", "--out", "x.bmp"}, "--out takes a file's name that ends in \".png\""},
      {{"editor", "render", "f.txt", "--out", "x.png", "--scroll", "sideways:2"},
       "--scroll takes CODE[:N], CODE one of up"},
      {{"editor", "query", "f.txt", "WM_BOGUS"}, "MSG takes a message the editor answers"},
      {{"editor", "replay", "f.txt", "--script", "s", "--layout", "nowhere"}, "--layout takes a keyboard layout"},
      {{"editor", "replay", "f.txt", "--script", "s", "--encoding", "utf8"}, "--encoding needs --save"},
      {{"editor", "hint", "t"}, "missing --out PNG or --trace MS"},
      {{"editor", "hint", "t", "--trace", "5", "--font", "Tahoma:8"}, "--font needs --out"},
      {{"ui", "sample", "--png", "x.bmp"}, "--png takes a file's name that ends in \".png\""},
      {{"record", "r.txt", "--language", "Perl"}, "--language takes JavaScript|VBScript (in any case), not \"Perl\""},
      {{"checkpoint", "edit", "P.pwp", "N", "--command", "Paste"}, "--command takes Delete|Select All|Undo|Redo"},
      {{"checkpoint", "add", "P.pwp", "accessibility", "N", "--page", "P", "--checks", "alt,bogus"},
       "--checks takes indexes 0-9 or check names joined by \",\", not \"alt,bogus\": \"bogus\" names no check"},
      {{"checkpoint", "add", "P.pwp", "accessibility", "N", "--page", "Sys.Page\n/etc"},
       "--page takes a moniker of one line, not \"Sys.Page\\x0A/etc\": the page moniker holds a control character "
       "(U+000A at character 9)"},
      {{"checkpoint", "add", "P.pwp", "comparison", "N", "--page", "P", "--html", "a.html", "--mode", "all"},
       "--mode takes entire, structure, or links, images, inputs joined by \",\", not \"all\""},
      {{"checkpoint", "add", "P.pwp", "comparison", "N", "--page", "P"},
       "missing --html FILE or --browser chrome|iexplore"},
      {{"options", "set", "o.xml", "S/N", "Float", "1"}, "TYPE takes Integer, String, Double, Int64, Binary or "},
      {{"project", "events", "P.pwp", "Events"}, "SET takes an interface id in braces or \"Web Testing Events\""},
      {{"pick", "--map"}, "--map needs X,Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Line(c.words));
    test::ScratchDir dir;
    const InFolder in(dir.Path());
    ExpectRefused({c.words, 2, c.said}, dir);
  }
}

// --timeout, the one decimal number: digits with an optional fraction ("0.5"), above 0, at most
// 1000000000; no exponent, sign, point at either end, base or unit.
TEST(PwhostArguments, ADecimalIsDigitsWithAnOptionalFraction) {
  for (const auto& [text, value] : {std::pair{"5", 5.0}, {"0.5", 0.5}, {"12.25", 12.25}, {"1000000000", 1e9}}) {
    const Parsed p = Parse({"run", "s.js", "--timeout", text});
    ASSERT_EQ(p.code, -1) << text << p.err;
    EXPECT_EQ(p.arguments.Decimal(arg::kTimeout), value);
  }
  for (const char* text : {"1e3", "1E3", ".5", "5.", "1e-9", "+5", "0x10", "5s", "0", "0.0", "-1", "1000000000.5", " 5",
                           "5 ", "inf", "nan", ""}) {
    SCOPED_TRACE(text);
    const Parsed p = Parse({"run", "s.js", "--timeout", text});
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.err.rfind("pwhost run: --timeout takes a number above 0, at most 1000000000", 0), 0u) << p.err;
  }
}

// Each command's and group's --help (and -h) is its own usage, the same as `pwhost help WORDS`,
// also where a group's leading words are left out ("project folder add --help"); every line of
// every help, and of the refusals that list the commands there are, fits 100 columns; a word that
// names no command is refused alike after `help` and `help --list`.
TEST(PwhostArguments, EveryHelpIsItsOwnAndFitsTheColumns) {
  const auto fits = [](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 100) return testing::AssertionFailure() << line.size() << " columns: " << line;
    return testing::AssertionSuccess();
  };
  for (const auto& words : DeclaredCommands()) {
    const std::string command = Declared(words);
    std::vector<std::string> asked{"help"};
    for (const auto& w : words)
      if (w != "P.pwp") asked.push_back(w);
    const Parsed help = Parse(asked);
    ASSERT_EQ(help.code, 0) << help.err;
    EXPECT_TRUE(fits(help.out)) << command;
    // A command's help holds its usage alone.
    if (!IsGroup(command)) EXPECT_EQ(help.out.find("\n       pwhost "), std::string::npos) << help.out;
    std::vector<std::string> bare(asked.begin() + 1, asked.end());
    for (const std::vector<std::string>& line : {words, bare})
      for (const char* word : {"--help", "-h"}) {
        std::vector<std::string> given = line;
        given.push_back(word);
        SCOPED_TRACE(Line(given));
        const Parsed p = Parse(given);
        EXPECT_EQ(p.code, 0);
        EXPECT_EQ(p.out, help.out);
      }
    if (!IsGroup(command)) continue;
    for (const std::vector<std::string>& wrong : {words, [&] {
                                                    auto w = words;
                                                    w.push_back("nosuch");
                                                    return w;
                                                  }()}) {
      const Parsed p = Parse(wrong);
      EXPECT_EQ(p.code, 2);
      EXPECT_TRUE(fits(p.err)) << Line(wrong);
    }
  }
  EXPECT_TRUE(fits(Parse({"nosuch"}).err));
  EXPECT_TRUE(fits(Parse({"help", "nosuch"}).err));
  EXPECT_TRUE(fits(Parse({"help"}).out));
  for (const auto& [asked, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"help", "nope"}, "pwhost help: unknown command \"nope\": plugins, main, run, "},
           {{"help", "--list", "nope"}, "pwhost help: unknown command \"nope\": plugins, main, run, "},
           {{"help", "nope", "--list"}, "pwhost help: unknown command \"nope\": plugins, main, run, "},
           {{"help", "projct"}, "pwhost help: unknown command \"projct\"; did you mean \"project\"?\n"},
           {{"help", "project", "tyeps"},
            "pwhost help: unknown subcommand \"tyeps\" of pwhost project; did you mean \"types\"?\n"},
           {{"help", "run", "x"}, "pwhost help: pwhost run has no subcommand \"x\"\n"},
           {{"help", "--list", "run"}, "pwhost help: --list lists every command and takes no COMMAND, not \"run\"\n"},
           {{"help", "--list=x"}, "pwhost help: --list is a flag and takes no value"},
           {{"run", "s.js", "--help=x"}, "pwhost run: --help is a flag and takes no value, not \"x\""},
           {{"--help=x"}, "pwhost: --help takes no value, not \"x\""},
           {{"project", "tyeps", "-h"}, "pwhost project: unknown subcommand \"tyeps\"; did you mean \"types\"?\n"},
           {{"projct", "-h"}, "pwhost: unknown command \"projct\"; did you mean \"project\"?\n"},
       }) {
    SCOPED_TRACE(Line(asked));
    const Parsed p = Parse(asked);
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err.rfind(said, 0), 0u) << p.err;
  }
  EXPECT_EQ(Parse({"help", "project", "folder", "add"}).out, Parse({"project", "folder", "add", "X", "-h"}).out);
  EXPECT_EQ(Parse({"help", "checkpoint", "add", "accessibility"}).out,
            Parse({"checkpoint", "add", "accessibility", "--help"}).out);
  EXPECT_EQ(Parse({"help", "project", "folder"}).out, Parse({"project", "folder", "P.pwp", "-h"}).out);
}

// Reading an argument the command does not declare, or as another kind, is a fault of the
// program that its tests see: never "not given".
TEST(PwhostArguments, AnUndeclaredArgumentCannotBeRead) {
  const Parsed p = Parse({"ui", "sample", "--trace"});
  ASSERT_EQ(p.code, -1) << p.err;
  EXPECT_TRUE(p.arguments.Has(arg::kTrace));
  EXPECT_THROW(p.arguments.Has(arg::kDeleteFiles), UndeclaredArgument);
  EXPECT_THROW(p.arguments.Number(arg::kTraceMs), UndeclaredArgument);  // "--trace" of editor hint
  EXPECT_THROW(p.arguments.Text(arg::kPage), UndeclaredArgument);
  EXPECT_NO_THROW(p.arguments.Text(arg::kModule));
}

// Every font option of every command, from the declaration: NAME:SIZE, or NAME,SIZE when there is
// no ":", the size after the last ":" (else the last ",") a whole number within the command's
// range, the face one the system has (ignoring case); anything else is refused naming the value,
// exit 2, nothing written. A decimal comma is no way round it ("DejaVu Sans:10,5" has the size
// "10,5"; "DejaVu Sans,10,5" the face "DejaVu Sans,10"), and a face the system lacks is not
// taken for another one.
TEST(PwhostArguments, AFontOfEveryCommandReadsOneWay) {
  std::size_t fonts = 0;
  for (const auto& words : DeclaredCommands()) {
    if (IsGroup(Declared(words))) continue;
    test::ScratchDir dir;
    const std::vector<std::string> line = ValidLine(words, dir);
    for (const auto& a : DeclaredArguments(Declared(words))) {
      if (a.kind != ArgumentKind::Font) continue;
      ++fonts;
      const struct {
        const char* value;
        const char* face;
        std::int32_t size;
      } good[] = {{"DejaVu Sans:12", "DejaVu Sans", 12},
                  {"DejaVu Sans,12", "DejaVu Sans", 12},
                  {"dejavu serif:1", "dejavu serif", 1},
                  {"Courier New:12", "Courier New", 12},
                  {"Tahoma,8", "Tahoma", 8},
                  {"DejaVu Sans Mono:10", "DejaVu Sans Mono", 10}};
      for (const auto& g : good) {
        std::vector<std::string> given = line;
        given.insert(given.end(), {a.name, g.value});
        SCOPED_TRACE(Line(given));
        const Parsed p = Parse(given);
        ASSERT_EQ(p.code, -1) << p.err;
        EXPECT_EQ(p.arguments.Font(arg::kFont).face, g.face);
        EXPECT_EQ(p.arguments.Font(arg::kFont).size, g.size);
      }
      const struct {
        std::string value, said;
      } bad[] = {
          {"DejaVu Sans:10,5", "\"DejaVu Sans:10,5\""},
          {"DejaVu Sans:10.5", "\"DejaVu Sans:10.5\""},
          {"DejaVu Sans,10,5", "\"DejaVu Sans,10\""},
          {"DejaVu Sans,10.5", "\"DejaVu Sans,10.5\""},
          {"DejaVu Sans:10:5", "\"DejaVu Sans:10\""},
          {"Nonexistent Font:5", "\"Nonexistent Font\""},
          {"DejaVu Sans :5", "\"DejaVu Sans \""},
          {"DejaVu Sans:", "\"DejaVu Sans:\""},
          {":12", "\":12\""},
          {"DejaVu Sans", "\"DejaVu Sans\""},
          {"DejaVu Sans:0", "\"DejaVu Sans:0\""},
      };
      for (const auto& b : bad) {
        std::vector<std::string> given = line;
        given.insert(given.end(), {a.name, b.value});
        ExpectRefused({given, 2, a.name + " takes "}, dir);
        ExpectRefused({given, 2, b.said}, dir);
      }
      // A face pwhost does not draw is said so, with the faces it draws, whatever faces the
      // system's font list has.
      for (const char* face : {"Nonexistent Font:5", "WenQuanYi Micro Hei:12", "Symbola:12"}) {
        std::vector<std::string> given = line;
        given.insert(given.end(), {a.name, face});
        ExpectRefused({given, 2,
                       " is not a face pwhost draws, whatever fonts the system has; the faces pwhost draws: "
                       "Arial, Courier New, DejaVu"},
                      dir);
      }
    }
  }
  EXPECT_GE(fonts, 5u);  // editor render, query, replay, hint; forms sample
  EXPECT_EQ(Parse({"forms", "sample", "--font", "Arial:73"}).code, 2);
  EXPECT_EQ(Parse({"editor", "render", "F", "--out", "o.png", "--font", "Arial:73"}).code, -1);
}

// The table of commands in tools/pwhost/README.md names, for every declared command, each of its
// options, and no option it does not declare: a row's first cell writes the usages of its
// commands (`checkpoint edit P.pwp NAME [--do ACTION]...`).
TEST(PwhostArguments, TheReadmeTableNamesEveryCommandAndItsOptions) {
  std::ifstream file(test::SourceDir() + "/tools/pwhost/README.md");
  std::stringstream text;
  text << file.rdbuf();
  std::map<std::string, std::set<std::string>> written;  // a command's words: the options its row writes
  std::set<std::string> known;
  for (const auto& words : DeclaredCommands()) known.insert(Declared(words));
  std::istringstream lines(text.str());
  const std::regex code("`([^`]*)`"), option("(^|[^\\w-])(--[a-z][a-z-]*)");
  for (std::string row; std::getline(lines, row);) {
    if (row.rfind("| `", 0) != 0) continue;
    const std::string cell = row.substr(2, row.find(" | ", 2) - 2);
    // "(VIEW: `[--size WxH] ...`)" names options that a usage writes as "[VIEW]".
    std::set<std::string> view;
    std::smatch viewText;
    if (std::regex_search(cell, viewText, std::regex("VIEW: `([^`]*)`"))) {
      const std::string options = viewText[1];
      for (auto o = std::sregex_iterator(options.begin(), options.end(), option); o != std::sregex_iterator(); ++o)
        view.insert((*o)[2]);
    }
    for (auto m = std::sregex_iterator(cell.begin(), cell.end(), code); m != std::sregex_iterator(); ++m) {
      const std::string usage = (*m)[1];
      // The command's words, past a group's leading P.pwp; the first word that makes no command
      // ends them.
      std::string command;
      std::istringstream split(usage);
      for (std::string w; split >> w;) {
        if (w == "P.pwp") continue;
        const std::string longer = command.empty() ? w : command + " " + w;
        if (!known.count(longer)) break;
        command = longer;
      }
      auto& options = written[command];
      if (usage.find("[VIEW]") != std::string::npos) options.insert(view.begin(), view.end());
      for (auto o = std::sregex_iterator(usage.begin(), usage.end(), option); o != std::sregex_iterator(); ++o)
        options.insert((*o)[2]);
    }
  }
  for (const auto& words : DeclaredCommands()) {
    const std::string command = Declared(words);
    const auto arguments = DeclaredArguments(command);
    // Groups of subcommands have rows of their subcommands; `help` is README.md's.
    if (command == "help" || IsGroup(command)) continue;
    SCOPED_TRACE(command);
    ASSERT_TRUE(written.count(command)) << "the README's table has no row for pwhost " << command;
    std::set<std::string> declared;
    for (const auto& a : arguments)
      if (!a.positional) declared.insert(a.name);
    EXPECT_EQ(written[command], declared);
  }
}

// `pwhost help`: every line fits 100 columns; the ranges of the numbers are there; `help COMMAND`
// is the command's usage; `help --list` a line per command with its options.
TEST(PwhostArguments, TheHelp) {
  const Parsed whole = Parse({"help"});
  ASSERT_EQ(whole.code, 0);
  std::size_t start = 0, lines = 0;
  while (start < whole.out.size()) {
    const std::size_t end = whole.out.find('\n', start);
    EXPECT_LE(end - start, 100u) << whole.out.substr(start, end - start);
    start = end + 1;
    ++lines;
  }
  EXPECT_GT(lines, 100u);
  for (const char* text : {"--font NAME:SIZE", "a size 1-72", "from 300x150 to 4000x4000", "--scheme 0-6",
                           "checkpoint edit P.pwp NAME", "project folder P.pwp add NAME [--in FOLDER]"})
    EXPECT_NE(whole.out.find(text), std::string::npos) << text;
  EXPECT_EQ(Parse({"--help"}).out, whole.out);
  EXPECT_EQ(Parse({"help", "run"}).out, Parse({"run", "--help"}).out);
  EXPECT_EQ(Parse({"help", "checkpoint", "edit"}).out, Parse({"checkpoint", "edit", "-h"}).out);
  const Parsed list = Parse({"help", "--list"});
  ASSERT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("\ncheckpoint edit\t--help --do --ui --readonly "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nproject folder add\t--help --in\n"), std::string::npos) << list.out;
  // `help --list`: no line wider than 100 columns (a tab reaching the next multiple of 8); a
  // command's options that do not fit go on in lines that begin with a tab, and read so they are
  // every option the command declares.
  std::map<std::string, std::set<std::string>> listed;
  std::string last;
  std::istringstream listing(list.out);
  for (std::string row; std::getline(listing, row);) {
    std::size_t columns = 0;
    for (const char c : row) columns = c == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
    EXPECT_LE(columns, 100u) << row;
    const std::size_t tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos) << row;
    if (tab > 0) last = row.substr(0, tab);
    std::istringstream options(row.substr(tab + 1));
    for (std::string o; options >> o;) listed[last].insert(o);
  }
  for (const auto& words : DeclaredCommands()) {
    const std::string command = Declared(words);
    if (IsGroup(command)) continue;
    std::set<std::string> declared{"--help"};
    for (const auto& a : DeclaredArguments(command))
      if (!a.positional) declared.insert(a.name);
    EXPECT_EQ(listed[command], declared) << command;
  }
  // Each option of picture find has its note.
  const std::string find = Parse({"picture", "find", "--help"}).out;
  for (const char* note : {"\n  --left          the leftmost column searched (below 0: not found)\n",
                           "\n  --top           the topmost row searched (below 0: not found)\n"})
    EXPECT_NE(find.find(note), std::string::npos) << find;
  // The usage offers what the command takes: --framed is render's and replay's, not query's.
  EXPECT_EQ(Parse({"editor", "query", "-h"}).out.find("--framed"), std::string::npos);
  EXPECT_NE(Parse({"editor", "render", "-h"}).out.find("--framed"), std::string::npos);
  EXPECT_NE(Parse({"editor", "replay", "-h"}).out.find("--framed"), std::string::npos);
}

// pwhost itself: help, a usage and a suggestion on the terminal, with their exit codes.
TEST(PwhostArguments, EndToEnd) {
  const std::string pwhost = test::HostDir() + "/pwhost";
  const struct {
    const char* line;
    int code;
    const char* said;
  } cases[] = {
      {" run --help", 0, "usage: pwhost run SCRIPT.js [--log FILE]"},
      {" project -h", 0, "usage: pwhost project types\n"},
      {" projct types", 2, "pwhost: unknown command \"projct\"; did you mean \"project\"?\n"},
      {" options set F Settings/Count Integer", 2, "pwhost options set: missing VALUE\n"},
      {" --module=/nonexistent/M.so main", 1, "pwhost: Unable to load the module '/nonexistent/M.so'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int code = -1;
    const std::string out = test::RunCommand(pwhost + c.line, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
  }
}

// A module named by --module is a file as every FILE is: a name without a folder is in the current
// folder (not on the loader's search path); a file that is no module says why (the loader's
// reason), a folder or a FIFO at once that it is not a regular file, never waited on. And `run`'s
// own refusals of its arguments (exit 2) end with its usage, as the parse's do.
TEST(PwhostArguments, AModuleIsAFileAndRunsRefusalsShowTheUsage) {
  const std::string pwhost = test::HostDir() + "/pwhost";
  test::ScratchDir dir;
  std::filesystem::create_symlink(test::HostDir() + "/pwOpenApps2.so", dir.Path() / "Mine.so");
  std::ofstream(dir.Path() / "f.txt") << "no module";
  std::filesystem::create_directory(dir.Path() / "folder");
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  std::ofstream(dir.Path() / "s.js") << "Log.Message('x');\n";
  const struct {
    std::string line;
    int code;
    std::string said;
  } cases[] = {
      {" --module Mine.so main", 0, "Loaded module ./Mine.so\n"},
      {" --module=f.txt main", 1, "pwhost: Unable to load the module './f.txt': ./f.txt: file too short"},
      {" --module folder main", 1,
       "pwhost: Unable to load the module './folder': The file ./folder cannot be loaded: it is not a regular file."},
      {" --module fifo main", 1,
       "pwhost: Unable to load the module './fifo': The file ./fifo cannot be loaded: it is not a regular file."},
      {" --module Missing.so main", 1,
       "pwhost: Unable to load the module './Missing.so': The specified module could not be found."},
      {" run folder", 2, "pwhost run: folder is a folder, not a script file\nusage: pwhost run SCRIPT.js "},
      {" run s.js --log s.js", 2,
       "pwhost run: unable to write the log file s.js: it is the script itself\nusage: pwhost run SCRIPT.js "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int code = -1;
    const std::string out = test::RunCommand("cd " + dir.Utf8File("") + " && " + pwhost + c.line, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
  }
}

}  // namespace
}  // namespace pw::host
