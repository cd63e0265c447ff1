// pwhost's arguments as the one declaration parses them (tools/pwhost/arguments.h), in-process over
// every command and subcommand: --help and -h print its usage and exit 0, a wrong argument says
// what is wrong and then the usage and exits 2, a misspelt command suggests the right one; and a
// few runs of pwhost itself, end to end.
#include "tools/pwhost/arguments.h"

#include <gtest/gtest.h>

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
       "pwhost editor: missing the subcommand: load, save, highlight, to-rtf, from-rtf, render, query, "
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
                          "--do", "click B", "--png", "a.png", "--png", "b.png", "--readonly"});
  ASSERT_EQ(p.code, -1) << p.err;
  const Arguments& a = p.arguments;
  EXPECT_EQ(a.command, "checkpoint edit");
  EXPECT_EQ(a.Text(arg::kModule), "m.so");
  EXPECT_EQ(a.Text(arg::kProject), "P.pwp");
  EXPECT_EQ(a.Text(arg::kName), "Cmp");
  EXPECT_EQ(a.Text(arg::kPng), "b.png");  // the last one counts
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
  const Parsed dashed = Parse({"checkpoint", "edit", "P.pwp", "N", "--do", "-x", "--png=-", "--", "--"});
  ASSERT_EQ(dashed.code, 2);  // NAME is given: the "--" after "--" is one word too many
  const Parsed dashes = Parse({"checkpoint", "edit", "P.pwp", "--do", "-x", "--png=-", "--", "--"});
  ASSERT_EQ(dashes.code, -1) << dashes.err;
  EXPECT_EQ(dashes.arguments.All(arg::kDo), std::vector<std::string>{"-x"});
  EXPECT_EQ(dashes.arguments.Text(arg::kPng), "-");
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

// The scratch folder and the values that make a declared command's line parse: its words (a
// group's leading P.pwp in its place), then each required positional word and option with a value
// it takes (a choice, a number of its range, a file of the scratch folder).
std::vector<std::string> ValidLine(const std::vector<std::string>& words, const test::ScratchDir& dir) {
  std::vector<std::string> line;
  bool leading = false;
  for (const auto& w : words) {
    leading = leading || w == "P.pwp";
    line.push_back(w == "P.pwp" ? dir.Utf8File("P.pwp") : w);
  }
  for (const auto& a : DeclaredArguments(Declared(words))) {
    if (!a.required || (leading && a.name == "P.pwp")) continue;
    const std::string value = !a.choices.empty()  ? a.choices[0]
                              : !a.sample.empty() ? a.sample
                                                  : dir.Utf8File(a.name == "--scheme" ? "cpp" : "x-" + a.name);
    if (!a.positional) line.push_back(a.name);
    line.push_back(a.name == "--scheme" ? "cpp" : value);
  }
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
      if (a.sample.empty() || a.sample.find_first_of("0123456789") == std::string::npos) continue;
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

// A value Argument takes: a choice, its sample, a name.
std::string ValueOf(const DeclaredArgument& a) {
  return !a.choices.empty() ? a.choices[0] : !a.sample.empty() ? a.sample : a.name == "--scheme" ? "cpp" : "v";
}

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
        if (b.kind != ArgumentKind::Flag) more.push_back(ValueOf(b));
        ExpectRefused({with(more), 2, needs + ", not the option \"" + b.name + "\""}, dir);
        if (b.kind != ArgumentKind::Flag)
          ExpectRefused({with({a.name, b.name + "=" + ValueOf(b)}), 2, needs + ", not the option \"" + b.name}, dir);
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
        SCOPED_TRACE(Line(with({a.name + "=" + ValueOf(a)})));
        const Parsed apart = Parse(with({a.name, ValueOf(a)})), joined = Parse(with({a.name + "=" + ValueOf(a)}));
        EXPECT_EQ(apart.code, joined.code);
        EXPECT_EQ(apart.err, joined.err);  // "--url needs --browser" in both
        if (apart.code == -1 && joined.code == -1)
          EXPECT_EQ(joined.arguments.values.at(a.name).texts, apart.arguments.values.at(a.name).texts);
      }
      if (!a.file) continue;
      for (const std::vector<std::string>& nothing : {std::vector<std::string>{a.name, ""}, {a.name + "="}})
        ExpectRefused({with(nothing), 2, needs + ", not an empty one"}, dir);
      for (const std::string& dashed : {"--x", "-x", "./--x"}) {
        const std::vector<std::string> more =
            dashed.rfind("--", 0) == 0 ? std::vector<std::string>{a.name + "=" + dashed} : std::vector{a.name, dashed};
        SCOPED_TRACE(Line(with(more)));
        const Parsed p = Parse(with(more));
        ASSERT_EQ(p.code, -1) << p.err;
        EXPECT_EQ(p.arguments.values.at(a.name).texts.back(), dashed);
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

}  // namespace
}  // namespace pw::host
