// Every pwhost command that reads a file it is given, against what is no file to read: a FIFO
// (no writer ever comes), /dev/zero (endless), /dev/null (empty), a folder and a missing file.
// Each is refused at once, naming the file and the reason, with exit 1 or 2, and nothing is
// written or replaced. Every command runs as a process of its own under a watch, so a command
// that waits on the FIFO or reads /dev/zero without end is stopped, and fails the test, as soon as
// it is seen doing so (tests/support/watched_command.h), however slow the machine; each case has
// its own folder, so that the processes run a few at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tests/support/watched_command.h"

namespace pw::host {
namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// What no command may take for a file to read. A device goes by its own name, or by a link
// named with the extension the command asks for.
enum class Kind { Fifo, Zero, Null, Folder, Missing };
struct KindInfo {
  Kind kind;
  const char* name;
  // The reason the output must give, in one of these words.
  std::vector<std::string> reasons;
};
const KindInfo kKinds[] = {
    {Kind::Fifo, "fifo", {"not a regular file"}},
    {Kind::Zero, "zero", {"not a regular file"}},
    {Kind::Null, "null", {"not a regular file"}},
    {Kind::Folder, "folder", {"not a regular file", "a folder", "Is a directory"}},
    {Kind::Missing, "missing", {"No such file or directory", "does not exist"}},
};

struct Row {
  std::string command;  // {F}: the file; {D}: the scratch folder (shared inputs); {O}: the case's own folder
  std::string extension;
  bool missingIsMade = false;          // the command makes a missing file (not refused)
  std::vector<std::string> notMade{};  // files in {O} that must not appear
};

std::string Fill(std::string text, const std::string& file, const std::string& dir, const std::string& own = "") {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{F}", Quoted(file)}, {"{D}", dir}, {"{O}", own}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// A command and the FIFOs it is given.
struct Watched {
  std::string command;
  std::vector<std::string> fifos{};
};

// Runs the commands under the watch, a few at a time (each waits mostly on its own start); their
// outputs, exit codes and what the watch stopped them for, in order.
std::vector<test::WatchedRun> RunAll(const std::vector<Watched>& commands) {
  std::vector<test::WatchedRun> results(commands.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < commands.size();)
        results[i] = test::RunWatchedCommand(commands[i].command, commands[i].fifos);
    });
  for (auto& w : workers) w.join();
  return results;
}

// What the watch saw, for a failing expectation's message.
std::string Seen(const test::WatchedRun& run) {
  return (run.stuck.empty() ? "" : "stopped: " + run.stuck + "\n") + run.printed;
}

// The inputs the rows of a table share: the text {D}/ok.txt, the picture {D}/g.png made from it and
// the project {D}/Q.pwp.
void MakeSharedInputs(const std::string& dir, const std::string& pwhost) {
  test::WriteFileBytes(dir + "/ok.txt", "ab\n");
  int code = -1;
  std::string out =
      test::RunCommand(pwhost + " editor render " + Quoted(dir + "/ok.txt") + " --out " + Quoted(dir + "/g.png"), code);
  ASSERT_EQ(code, 0) << out;
  out = test::RunCommand(pwhost + " project new " + Quoted(dir + "/Q.pwp"), code);
  ASSERT_EQ(code, 0) << out;
}

TEST(InputFiles, EveryCommandRefusesWhatIsNoRegularFileAtOnce) {
  test::ScratchDir scratch;
  const std::string dir = scratch.Path().string(), pwhost = Quoted(test::HostDir() + "/pwhost");
  ASSERT_NO_FATAL_FAILURE(MakeSharedInputs(dir, pwhost));
  test::WriteFileBytes(dir + "/s.txt", "key End\n");

  const Row rows[] = {
      {"ui sample --ui {F}", ""},
      {"wizard sample --ui {F}", ""},
      {"forms sample --ui {F}", ""},
      {"checkpoint edit {O}/P.pwp A --ui {F}", "", false, {"P.pwp"}},
      {"checkpoint create {O}/P.pwp accessibility --ui {F}", "", false, {"P.pwp"}},
      {"editor load {F}", ""},
      {"editor load {F} --list --print", ""},
      {"editor save {F} {O}/out.txt --encoding utf8", "", false, {"out.txt"}},
      {"editor highlight --scheme cpp {F}", ""},
      {"editor to-rtf {F}", ""},
      {"editor from-rtf {F}", ""},
      {"editor render {F} --out {O}/out.png", "", false, {"out.png"}},
      {"editor query {F} EM_GETLINECOUNT", ""},
      {"editor replay {F} --script {D}/s.txt --save {O}/out.txt", "", false, {"out.txt"}},
      {"editor replay {D}/ok.txt --script {F} --save {O}/out.txt", "", false, {"out.txt"}},
      {"run {F}", ".js"},
      {"record {F}", ""},
      {"picture find {F} {D}/g.png", ""},
      {"picture compare {D}/g.png {F}", ""},
      {"picture compare {D}/g.png {D}/g.png --mask {F}", ""},
      {"picture convert {F} {O}/out.png", "", false, {"out.png"}},
      {"options dump {F}", ".xml"},
      {"options set {F} p I 1", ".xml", true},
      {"project tree {F}", ".pwp"},
      {"checkpoint list {F}", ".pwp"},
      {"project item {F}", ".pwi", true},
      {"project add-existing {D}/Q.pwp {F}", ".pwi"},
      {"checkpoint add {O}/P.pwp comparison C --page Sys.Page --html {F}", "", false, {"P.pwp"}},
  };
  struct Case {
    const Row* row;
    const KindInfo* kind;
    std::string file, own, command;
  };
  std::vector<Case> cases;
  for (const Row& row : rows) {
    for (const KindInfo& k : kKinds) {
      if (k.kind == Kind::Missing && row.missingIsMade) continue;
      const std::string own = dir + "/" + std::to_string(cases.size());
      std::filesystem::create_directory(own);
      std::string file = own + "/" + k.name + row.extension;
      switch (k.kind) {
        case Kind::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
        case Kind::Zero:
        case Kind::Null: {
          const std::string device = k.kind == Kind::Zero ? "/dev/zero" : "/dev/null";
          if (row.extension.empty()) file = device;
          else std::filesystem::create_symlink(device, file);
          break;
        }
        case Kind::Folder: std::filesystem::create_directory(file); break;
        case Kind::Missing: break;
      }
      const std::string command = Fill(row.command, file, dir, own);
      cases.push_back({&row, &k, file, own, command});
    }
  }
  std::vector<Watched> commands;
  for (const Case& c : cases) {
    commands.push_back({pwhost + " " + c.command});
    if (c.kind->kind == Kind::Fifo) commands.back().fifos.push_back(c.file);
  }
  const auto results = RunAll(commands);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& said = results[i].printed;
    const int exit = results[i].code;
    SCOPED_TRACE(c.command);
    EXPECT_EQ(results[i].stuck, "") << "it waited or read without end\n" << said;
    // `run` tells a run that did not start (3; a folder given: a wrong argument, 2) from a failed
    // test (1).
    const bool run = c.command.rfind("run ", 0) == 0;
    EXPECT_TRUE(run ? exit == 3 || exit == 2 : exit == 1 || exit == 2) << "exit " << exit << "\n" << Seen(results[i]);
    EXPECT_NE(said.find(c.file), std::string::npos) << "the file is named:\n" << said;
    bool reason = false;
    for (const auto& r : c.kind->reasons) reason = reason || said.find(r) != std::string::npos;
    EXPECT_TRUE(reason) << "the reason is given:\n" << said;
    if (c.kind->kind == Kind::Fifo) EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(c.file)));
    for (const auto& name : c.row->notMade) EXPECT_FALSE(std::filesystem::exists(c.own + "/" + name)) << name;
  }
}

// An empty regular file is a file: each command reads it as its format makes of it, as an empty
// text or as content its format refuses, never as something that is no file.
TEST(InputFiles, AnEmptyRegularFileIsReadAsItsFormatSays) {
  test::ScratchDir scratch;
  const std::string dir = scratch.Path().string(), pwhost = Quoted(test::HostDir() + "/pwhost");
  for (const char* name : {"e.txt", "e.js", "e.png", "e.xml", "e.pwp", "e.pwi"})
    test::WriteFileBytes(dir + "/" + name, "");
  test::WriteFileBytes(dir + "/ok.txt", "ab\n");
  int code = -1;
  std::string out =
      test::RunCommand(pwhost + " editor render " + Quoted(dir + "/ok.txt") + " --out " + Quoted(dir + "/g.png"), code);
  ASSERT_EQ(code, 0) << out;
  const struct {
    std::string command;  // {D}: the scratch folder
    int code;
    std::string said;
  } rows[] = {
      {"ui sample --ui {D}/e.txt", 0, "SampleForm\tTForm"},
      {"forms sample --ui {D}/e.txt", 0, "FormsSample\tTForm"},
      {"wizard sample --ui {D}/e.txt", 1, "the scripted UI ran out before the wizard closed"},
      {"editor load {D}/e.txt", 0, "encoding\tansi\nlines\t1\n"},
      {"editor to-rtf {D}/e.txt", 0, "{\\rtf1"},
      {"editor from-rtf {D}/e.txt", 1, "e.txt: not an RTF document"},
      {"editor query {D}/e.txt EM_GETLINECOUNT", 0, "lines\t1\n"},
      {"editor replay {D}/ok.txt --script {D}/e.txt", 0, "modified\t0\n"},
      {"run {D}/e.js", 0, ""},
      {"picture find {D}/e.png {D}/g.png", 1, "it is no image"},
      {"options dump {D}/e.xml", 0, "node\t/"},
      {"project tree {D}/e.pwp", 1, "Invalid format of Project data."},
      {"project item {D}/e.pwi", 1, "Invalid format of Item data."},
  };
  for (const auto& row : rows) {
    const std::string command = Fill(row.command, "", dir);
    SCOPED_TRACE(command);
    const auto run = test::RunWatchedCommand(pwhost + " " + command);
    EXPECT_EQ(run.code, row.code) << Seen(run);
    EXPECT_NE(run.printed.find(row.said), std::string::npos) << Seen(run);
  }
}

// A file whose size says 0 but that has content (a /proc file) is read to its end: each command
// reads what it holds and refuses it as its format does (or, for a text, reads every line), never
// as an empty file that passes.
TEST(InputFiles, AFileWhoseSizeSaysZeroIsReadToItsEnd) {
  const std::string pwhost = Quoted(test::HostDir() + "/pwhost"), file = "/proc/self/status";
  const struct {
    std::string command;  // {F}: the file
    int code;
    std::string said;
  } rows[] = {
      {"run {F}", 3, "SyntaxError"},
      {"ui sample --ui {F}", 2, "unknown action \"Name:\""},
      {"forms sample --ui {F}", 2, "unknown action \"Name:\""},
      {"editor load {F} --print", 0, "\nPid:"},
      {"options dump {F}", 1, "cannot read /proc/self/status: line 1: syntax error"},
      {"record {F}", 1, "parse error at line 1, column 1"},
  };
  std::vector<Watched> commands;
  for (const auto& row : rows) commands.push_back({pwhost + " " + Fill(row.command, file, "")});
  const auto results = RunAll(commands);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(commands[i].command);
    EXPECT_EQ(results[i].code, rows[i].code) << Seen(results[i]);
    EXPECT_NE(results[i].printed.find(rows[i].said), std::string::npos) << Seen(results[i]);
  }
}

// A loop of symbolic links (L -> M -> L) is no file to read and no file to replace: every command
// given one as an input, as its project or as an output refuses it with the system's "Too many
// levels of symbolic links" and a failing exit, and the links stay links (an output was replaced
// by a regular file, an input read as a missing or empty file).
TEST(InputFiles, ALinkLoopIsRefusedAsInputAndAsOutput) {
  test::ScratchDir scratch;
  const std::string dir = scratch.Path().string(), pwhost = Quoted(test::HostDir() + "/pwhost");
  ASSERT_NO_FATAL_FAILURE(MakeSharedInputs(dir, pwhost));
  test::WriteFileBytes(dir + "/s.js", "Log.Message(\"x\");\n");
  const std::string recording = Quoted(test::SourceDir() + "/examples/recordings/checkbox.json");
  const struct {
    std::string command;  // {F}: the loop; {D}: the scratch folder
    std::string extension;
    int code;
  } rows[] = {
      {"project item {F}", ".pwi", 1},
      {"project watch {F} --seconds 0", ".pwi", 1},
      {"project add-existing {D}/Q.pwp {F}", ".pwi", 1},
      {"project tree {F}", ".pwp", 1},
      {"project watch {F} --seconds 0", ".pwp", 1},
      {"checkpoint add {F} accessibility A --page Sys.Page", ".pwp", 1},
      {"run {D}/s.js --project {F}", ".pwp", 3},
      {"options dump {F}", ".xml", 1},
      {"editor load {F}", ".txt", 1},
      {"run {D}/s.js --log {F}", ".txt", 3},
      {"record " + recording + " --out {F}", ".js", 1},
      {"editor save {D}/ok.txt {F} --encoding utf8", ".txt", 1},
      {"editor render {D}/ok.txt --out {F}", ".png", 1},
      {"ui sample --png {F}", ".png", 1},
      {"options set {F} a I 1", ".xml", 1},
      {"picture convert {D}/g.png {F}", ".png", 1},
  };
  std::vector<Watched> commands;
  std::vector<std::string> loops;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string own = dir + "/" + std::to_string(i);
    std::filesystem::create_directory(own);
    const std::string loop = own + "/L" + rows[i].extension;
    std::filesystem::create_symlink("M" + rows[i].extension, loop);
    std::filesystem::create_symlink("L" + rows[i].extension, own + "/M" + rows[i].extension);
    loops.push_back(loop);
    commands.push_back({pwhost + " " + Fill(rows[i].command, loop, dir)});
  }
  const auto results = RunAll(commands);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(commands[i].command);
    EXPECT_EQ(results[i].code, rows[i].code) << Seen(results[i]);
    EXPECT_NE(results[i].printed.find("Too many levels of symbolic links"), std::string::npos) << Seen(results[i]);
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(loops[i])));
  }
}

}  // namespace
}  // namespace pw::host
