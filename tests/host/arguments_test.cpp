// pwhost's arguments as the one declaration parses them (tools/pwhost/arguments.h), in-process over
// every command and subcommand: --help and -h print its usage and exit 0, a wrong argument says
// what is wrong and then the usage and exits 2, a misspelt command suggests the right one; and a
// few runs of pwhost itself, end to end.
#include "tools/pwhost/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_process.h"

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
  EXPECT_EQ(a.Text("--module"), "m.so");
  EXPECT_EQ(a.Text("P.pwp"), "P.pwp");
  EXPECT_EQ(a.Text("NAME"), "Cmp");
  EXPECT_EQ(a.Text("--png"), "b.png");  // the last one counts
  EXPECT_TRUE(a.Has("--readonly"));
  EXPECT_FALSE(a.Has("--scheme"));
  EXPECT_EQ(a.Text("--scheme", "0"), "0");
  EXPECT_EQ(a.Words({"--do", "--ui"}),
            (std::vector<std::string>{"--do", "click A", "--ui", "f.ui", "--do", "click B"}));
  // Words that name other commands are values where a value stands; a number is a value too.
  const Parsed names = Parse({"project", "new", "P.pwp", "tree", "run", "help"});
  ASSERT_EQ(names.code, -1) << names.err;
  EXPECT_EQ(names.arguments.All("NAME"), (std::vector<std::string>{"tree", "run", "help"}));
  const Parsed negative = Parse({"picture", "find", "a.png", "b.png", "--left", "-3"});
  ASSERT_EQ(negative.code, -1) << negative.err;
  EXPECT_EQ(negative.arguments.Text("--left"), "-3");
  // No command: the main job.
  EXPECT_EQ(Parse({}).arguments.command, "plugins");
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
  for (const char* text : {"--font FACE,SIZE", "a size 1-72", "from 300x150 to 4000x4000", "--scheme 0-6",
                           "checkpoint edit P.pwp NAME", "project folder P.pwp add NAME [--in FOLDER]"})
    EXPECT_NE(whole.out.find(text), std::string::npos) << text;
  EXPECT_EQ(Parse({"--help"}).out, whole.out);
  EXPECT_EQ(Parse({"help", "run"}).out, Parse({"run", "--help"}).out);
  EXPECT_EQ(Parse({"help", "checkpoint", "edit"}).out, Parse({"checkpoint", "edit", "-h"}).out);
  const Parsed list = Parse({"help", "--list"});
  ASSERT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("\ncheckpoint edit\t--help --do --ui --readonly "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nproject folder add\t--help --in\n"), std::string::npos) << list.out;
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
