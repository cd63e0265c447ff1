// The checkpoint commands on one project: commands run at once take turns and lose nothing, a save
// never writes over a collection changed on disk since the command read it, and a command killed
// at any step of its saves leaves nothing that blocks the next add (a provable orphan is replaced).
// Another project's element is never taken for an orphan, a lock name that cannot be locked
// refuses the command, and a project path is the file the system names (".." after a link).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "tests/checkpoints/checkpoint_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/project_command.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {
namespace {

std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The text with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string Relpath(const std::string& path) { return "name=\"relpath\" type=\"S\" value=\"" + path + "\""; }

// The names `checkpoint list` prints, sorted.
std::vector<std::string> Listed(const std::string& project) {
  const CommandRun r = Command({"list", project});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    const std::size_t end = r.out.find('\n', pos);
    names.push_back(r.out.substr(pos, r.out.find('\t', pos) - pos));
    pos = end == std::string::npos ? r.out.size() : end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The element files beside the collection (every entry of the WebTesting folder but its own file
// and the temporary files of saves), by base name, sorted.
std::vector<std::string> ElementFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "WebTesting", ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "WebTesting.pwWtc" || name.starts_with(".")) continue;
    names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the file system of the folder keeps birth times: without them no leftover is provably a
// project's own (a later file given its inode could pass for it), so none is taken back.
bool KeepsBirthTimes(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".birth";
  std::ofstream(probe) << "";
  struct statx sx {};
  const bool kept = ::statx(AT_FDCWD, probe.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0;
  std::filesystem::remove(probe);
  return kept;
}

// What an add run as a process printed (output and errors together) and its exit code as a line.
struct AddRun {
  std::string out, rc;
};

// Starts `count` adds of the elements E0, E1, ... to the project at once, each a process of its
// own, and answers what each did, by number.
std::vector<AddRun> AddsAtOnce(const test::ScratchDir& dir, const std::string& project, int count) {
  std::string script;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    script += "('" + test::HostDir() + "/pwhost' checkpoint add '" + project + "' accessibility E" + n +
              " --page 'Sys.Page' >'" + dir.Utf8File("out" + n) + "' 2>&1; echo $? >'" + dir.Utf8File("rc" + n) +
              "') & ";
  }
  int code = -1;
  test::RunCommand(script + "wait", code);
  EXPECT_EQ(code, 0);
  std::vector<AddRun> runs;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    runs.push_back({ReadBytes(dir.Path() / ("out" + n)), ReadBytes(dir.Path() / ("rc" + n))});
  }
  return runs;
}

// Eight adds started at once on a project that does not exist yet: each either says "added" and
// stays, or says that the project was busy and left nothing; every element file is listed.
TEST(CheckpointTurns, AddsRunAtOnceAllStayOrSaySo) {
  constexpr int kAdds = 8;
  test::ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  const std::vector<AddRun> runs = AddsAtOnce(dir, p, kAdds);
  std::vector<std::string> stayed;
  for (int i = 0; i < kAdds; ++i) {
    const std::string n = std::to_string(i);
    const std::string &out = runs[static_cast<std::size_t>(i)].out, &rc = runs[static_cast<std::size_t>(i)].rc;
    if (rc == "0\n") {
      EXPECT_NE(out.find("added E" + n + "\nsaved 0\n"), std::string::npos) << out;
      stayed.push_back("E" + n);
    } else {
      EXPECT_EQ(rc, "1\n") << out;
      EXPECT_NE(out.find("another command kept the project busy"), std::string::npos) << out;
    }
  }
  EXPECT_FALSE(stayed.empty());
  EXPECT_EQ(Listed(p), stayed);
  EXPECT_EQ(ElementFiles(dir.Path()), stayed);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".P.pwp.lock"));
}

// Another program writes the collection after the command read it: the save refuses, the change
// stays, and the new element's file goes again.
TEST(CheckpointTurns, ASaveNeverOverwritesACollectionChangedOnDisk) {
  test::ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
  const auto collection = dir.Path() / "WebTesting" / "WebTesting.pwWtc";
  const std::string project = ReadBytes(p);
  std::string changed;
  CommandRun r;
  {
    TScopedAtomicFileFailure outside([&](TAtomicFileStep at, const std::string& target) {
      if (at == TAtomicFileStep::Create && target.ends_with("B.pwWat") && changed.empty()) {
        changed = ReadBytes(collection) + "\n";
        std::ofstream(collection, std::ios::binary | std::ios::trunc) << changed;
      }
      return 0;
    });
    r = Command({"add", p, "accessibility", "B", "--page", "Sys.Page"});
  }
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("WebTesting.pwWtc' file changed on disk since it was read"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(collection), changed);
  EXPECT_EQ(ReadBytes(p), project);
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"A"}));
  EXPECT_EQ(ElementFiles(dir.Path()), (std::vector<std::string>{"A"}));
}

// A command that does not get the project's turn in time (add, update, edit, create) changes
// nothing and says why.
TEST(CheckpointTurns, ABusyProjectIsRefused) {
  test::ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
  const std::string before = ReadBytes(p);
  ManualClock clock;
  ScopedClock scoped(clock);
  TFileUpdateLock busy(p);
  ASSERT_TRUE(busy.Held());
  // Time moves on only while the command runs: it waits on the lock until its time runs out.
  for (const auto& args : std::vector<std::vector<std::string>>{{"add", p, "accessibility", "B", "--page", "Sys.Page"},
                                                                {"update", p,
                                                                 "checkpointupdate://1|{00000000-0000-0000-0000-"
                                                                 "000000000000}|{00000000-0000-0000-0000-000000000000}"
                                                                 "|CheckpointData/a.html|A|"},
                                                                {"edit", p, "A", "--do", "uncheck cbTitle"},
                                                                {"create", p, "accessibility"}}) {
    const CommandRun r = test::RunWhileTheClockMoves(clock, [&] { return Command(args); });
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("another command kept the project busy for 10 s"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(p), before);
  EXPECT_EQ(ElementFiles(dir.Path()), (std::vector<std::string>{"A"}));
}

// The add of element B (or PW_KILLED_ADD_NAME) to the project PW_KILLED_ADD_PROJECT, run by this
// program as a fresh process of its own (this test alone, with the environment set), dies (as by a
// kill: no clean-up) just before the save step numbered PW_KILLED_ADD_STEP, counting every step of
// every save of the command, or at the first step of a save of a file whose name ends in
// PW_KILLED_ADD_BEFORE. Skipped in an ordinary run.
TEST(CheckpointTurns, KilledAddProcess) {
  const char* project = std::getenv("PW_KILLED_ADD_PROJECT");
  const char* step = std::getenv("PW_KILLED_ADD_STEP");
  const char* before = std::getenv("PW_KILLED_ADD_BEFORE");
  const char* name = std::getenv("PW_KILLED_ADD_NAME");
  if (!project || (!step && !before)) GTEST_SKIP() << "run by ALeftoverIsTakenOnlyWhileCertainlyTheProjectsOwn";
  const int killAt = step ? std::atoi(step) : -1;
  if (std::getenv("PW_KILLED_ADD_NO_BIRTH_TIMES")) SetFileIdentityHook([](TFileIdentity& id) { id.bornNs = 0; });
  int steps = 0;
  TScopedAtomicFileFailure kill([&](TAtomicFileStep, const std::string& target) {
    if (steps++ == killAt || (before && target.ends_with(before))) ::_exit(77);
    return 0;
  });
  Command({"add", project, "accessibility", name ? name : "B", "--page", "Sys.Page"});
  ::_exit(0);
}

// Runs the add of element B to the project in a forked child that dies (as by a kill: no clean-up)
// just before the save step numbered killAt, counting every step of every save of the command;
// false when the add finished before the step. (A fork, not a new run of this program: the kills
// of one add are many, and a fork costs a fraction of a program's start, most of all under the
// sanitizers.)
bool AddKilledAt(const std::string& project, int killAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    int steps = 0;
    TScopedAtomicFileFailure kill([&](TAtomicFileStep, const std::string&) {
      if (steps++ == killAt) ::_exit(77);
      return 0;
    });
    Command({"add", project, "accessibility", "B", "--page", "Sys.Page"});
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == 77 || code == 0) << status;
  return code == 77;
}

// The steps a case of CheckpointKills kills an add at: on a new project or one with an element,
// from `first` up to `last` (-1: on until the add ends). An add on a new project has about 90 steps,
// one beside an element about 40: the cases take 16 steps each, the last of each kind on to the end,
// so that the parts of the suite run them side by side.
struct KillSteps {
  bool fresh;
  int first;
  int last;
};

void PrintTo(const KillSteps& k, std::ostream* out) {
  *out << (k.fresh ? "new project" : "with an element") << ", steps " << k.first << " to ";
  if (k.last < 0) *out << "the end";
  else *out << k.last;
}

class CheckpointKills : public ::testing::TestWithParam<KillSteps> {};

// A kill at each step of an add's saves, on a new project and on one with an element: the next add
// of the name goes through (or finds it added), the project lists every element file, and no
// element file is left that no collection names.
TEST_P(CheckpointKills, AKillAtAnyStepOfAnAddBlocksNothing) {
  if (test::ScratchDir probe; !KeepsBirthTimes(probe.Path())) GTEST_SKIP() << "the file system keeps no birth times";
  const KillSteps band = GetParam();
  const bool fresh = band.fresh;
  int step = band.first;
  for (; band.last < 0 || step <= band.last; ++step) {
    SCOPED_TRACE((fresh ? "new project, step " : "project with an element, step ") + std::to_string(step));
    test::ScratchDir dir;
    const std::string p = dir.Utf8File("P.pwp");
    if (!fresh) {
      ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
    }
    const std::vector<std::string> add{"add", p, "accessibility", "B", "--page", "Sys.Page"};
    if (!AddKilledAt(p, step)) break;
    ASSERT_LT(step, 200);
    const CommandRun again = Command(add);
    if (again.code != 0) {
      EXPECT_NE(again.err.find("already"), std::string::npos) << again.err;
    }
    std::vector<std::string> expected{"B"};
    if (!fresh) expected.insert(expected.begin(), "A");
    EXPECT_EQ(Listed(p), expected) << again.err;
    EXPECT_EQ(ElementFiles(dir.Path()), expected);
  }
  // The element's, Stores' and the project's saves.
  if (band.first == 0) EXPECT_GE(step, 10) << "the add was killed at too few steps";
}

INSTANTIATE_TEST_SUITE_P(Steps, CheckpointKills,
                         ::testing::Values(KillSteps{true, 0, 15}, KillSteps{true, 16, 31}, KillSteps{true, 32, 47},
                                           KillSteps{true, 48, 63}, KillSteps{true, 64, 79}, KillSteps{true, 80, -1},
                                           KillSteps{false, 0, 15}, KillSteps{false, 16, 31},
                                           KillSteps{false, 32, -1}));

// Element files that belong to another project where this project's new element would go: the add
// refuses naming the file, and the other project keeps its element. Q, made in its own folder,
// is moved so that its element sits where P's "Shared" goes and Q names it by the path that
// leads there ("project add-existing" writes such paths): a project elsewhere naming
// "../p/WebTesting/Shared.pwWat", and a project in P's folder whose Stores and collection sit in a
// subfolder.
TEST(CheckpointTurns, AnotherProjectsElementIsNeverReplacedAsAnOrphan) {
  struct Case {
    const char* name;
    const char* project;                                        // Q's file, where it ends up
    std::vector<std::pair<std::string, std::string>> relpaths;  // Q's names: before, after
    std::vector<std::pair<std::string, std::string>> moves;     // Q's files: from, to
  } cases[] = {
      {"a project elsewhere",
       "q/Q.pwp",
       {{"WebTesting/Shared.pwWat", "../p/WebTesting/Shared.pwWat"}},
       {{"q/WebTesting/Shared.pwWat", "p/WebTesting/Shared.pwWat"}}},
      {"a project beside it with its Stores in a subfolder",
       "p/Q.pwp",
       {{"Stores.pwStores", "sub/Stores.pwStores"}, {"WebTesting/WebTesting.pwWtc", "sub/WebTesting/WebTesting.pwWtc"}},
       {{"q/Q.pwp", "p/Q.pwp"},
        {"q/Stores.pwStores", "p/sub/Stores.pwStores"},
        {"q/WebTesting/WebTesting.pwWtc", "p/sub/WebTesting/WebTesting.pwWtc"},
        {"q/WebTesting/Shared.pwWat", "p/WebTesting/Shared.pwWat"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const auto at = [&](const std::string& name) { return dir.Path() / name; };
    ASSERT_EQ(Command({"add", at("q/Q.pwp").string(), "accessibility", "Shared", "--page", "QPage"}).code, 0);
    for (const auto& [from, to] : c.moves) {
      std::filesystem::create_directories(at(to).parent_path());
      std::filesystem::rename(at(from), at(to));
    }
    for (const auto& [before, after] : c.relpaths)
      for (const char* file : {"Q.pwp", "Stores.pwStores", "WebTesting/WebTesting.pwWtc"})
        for (const auto& folder : {at(c.project).parent_path(), at(c.project).parent_path() / "sub"})
          if (std::filesystem::exists(folder / file))
            WriteBytes(folder / file, Replaced(ReadBytes(folder / file), Relpath(before), Relpath(after)));
    const std::string q = at(c.project).string();
    const CommandRun listed = Command({"list", q});
    ASSERT_EQ(listed.code, 0) << listed.err;
    ASSERT_NE(listed.out.find("Shared\tWebAccessibility\t"), std::string::npos) << listed.out;
    ASSERT_NE(listed.out.find("Shared.pwWat\tpage=QPage\t"), std::string::npos) << listed.out;
    const std::string element = ReadBytes(at("p/WebTesting/Shared.pwWat"));

    const CommandRun r = Command({"add", at("p/P.pwp").string(), "accessibility", "Shared", "--page", "PPage"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("the file '" + at("p/WebTesting/Shared.pwWat").string() + "' already exists. It is kept."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("added"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(at("p/WebTesting/Shared.pwWat")), element);
    EXPECT_EQ(Command({"list", q}).out, listed.out);
    EXPECT_FALSE(std::filesystem::exists(at("p/P.pwp")));
  }
}

// The files of a project beside others in its folder, by name, with their bytes.
std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const auto& name : names) files[name] = ReadBytes(folder / name);
  return files;
}

// Projects P and Q share a folder. P's first add is refused, fails or is killed before its files
// are in place, or P has a record of new item files as an older add wrote it (the names alone,
// entered before the files were made). Q's first add then makes the Stores file and the collection
// under the names P meant. P's next add never takes them for its own orphans: it refuses naming
// Q's Stores file, and Q keeps its files byte for byte and its element. A refused, failed or
// killed add leaves no record entry for a file it did not make.
TEST(CheckpointTurns, AStaleRecordNeverProvesAnotherProjectsFiles) {
  struct Case {
    const char* name;
    std::function<void(const test::ScratchDir&, const std::string&)> leave;
  } cases[] = {
      {"refused: the element's file name passes the limit",
       [](const test::ScratchDir& dir, const std::string& p) {
         const CommandRun r = Command({"add", p, "accessibility", std::string(250, 'E'), "--page", "Sys.Page"});
         EXPECT_EQ(r.code, 1) << r.out;
         EXPECT_NE(r.err.find("The new element's file name is too long: '" +
                              dir.Utf8File("WebTesting/" + std::string(250, 'E') + ".pwWat") + "' has "),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(r.err.find("The element name is too long"), std::string::npos) << r.err;
       }},
      {"failed: a file where the collection's folder goes",
       [](const test::ScratchDir& dir, const std::string& p) {
         WriteBytes(dir.Path() / "WebTesting", "in the way");
         EXPECT_EQ(Command({"add", p, "accessibility", "One", "--page", "Sys.Page"}).code, 1);
         std::filesystem::remove(dir.Path() / "WebTesting");
       }},
      {"killed before its first item file was in place",
       [](const test::ScratchDir&, const std::string& p) {
         EXPECT_TRUE(AddKilledBeforeSaveOf(p, "One", "Stores.pwStores"));
       }},
      {"a record of names alone",
       [](const test::ScratchDir& dir, const std::string&) {
         WriteBytes(dir.Path() / ".P.pwp.new", std::string("Stores.pwStores\0WebTesting/WebTesting.pwWtc\0", 44));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::string p = dir.Utf8File("P.pwp"), q = dir.Utf8File("Q.pwp");
    c.leave(dir, p);
    if (std::string(c.name) != "a record of names alone") {
      EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".P.pwp.new")) << ReadBytes(dir.Path() / ".P.pwp.new");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Stores.pwStores"));
    const CommandRun madeQ = Command({"add", q, "accessibility", "QOwn", "--page", "QPage"});
    ASSERT_EQ(madeQ.code, 0) << madeQ.err;
    const std::vector<std::string> qFiles{"Q.pwp", "Stores.pwStores", "WebTesting/WebTesting.pwWtc",
                                          "WebTesting/QOwn.pwWat"};
    const auto before = FilesOf(dir.Path(), qFiles);

    const CommandRun r = Command({"add", p, "accessibility", "One", "--page", "Sys.Page"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.find("added"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("The Stores cannot be created, because the file '" + dir.Utf8File("Stores.pwStores") +
                         "' already exists. It is kept."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(FilesOf(dir.Path(), qFiles), before);
    EXPECT_EQ(Listed(q), (std::vector<std::string>{"QOwn"}));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "WebTesting" / "One.pwWat"));
  }
}

// A leftover of P's killed add (its Stores file, in place and in P's record) is taken by P's next add
// only while it is certainly P's own: unchanged since the record, named by no other project of the
// folder, and told apart by a birth time from a later file given its inode. Otherwise the add is
// refused naming it and what to do, and the file stays byte for byte. The file systems without
// birth times are stood in for by the identity hook (in the killed add too); "a later file on the
// recorded inode" by a hook that gives every file one inode, write time and size.
TEST(CheckpointTurns, ALeftoverIsTakenOnlyWhileCertainlyTheProjectsOwn) {
  const auto sameEverywhere = [](TFileIdentity& id) {
    id.bornNs = 0;
    id.inode = 7;
    id.modifiedNs = 1;
    id.size = 1;
  };
  struct Case {
    const char* name;
    const char* environment;  // of the killed add
    std::function<void(const test::ScratchDir&)> after;
    TFileIdentityHook hook;  // while the next add runs
    bool taken;
  } cases[] = {
      {"its own, unchanged", "", [](const test::ScratchDir&) {}, nullptr, true},
      {"another project of the folder added it", "",
       [](const test::ScratchDir& dir) {
         ASSERT_EQ(test::CaptureRun([&](std::FILE* out, std::FILE* err) {
                     return host::RunPwhostCommand("project", {"new", dir.Utf8File("B.pwp")}, out, err,
                                                   test::HostDir() + "/pwOpenApps2.so");
                   }).code,
                   0);
         const auto r = test::CaptureRun([&](std::FILE* out, std::FILE* err) {
           return host::RunPwhostCommand("project",
                                         {"add-existing", dir.Utf8File("B.pwp"), dir.Utf8File("Stores.pwStores")}, out,
                                         err, test::HostDir() + "/pwOpenApps2.so");
         });
         ASSERT_EQ(r.code, 0) << r.err;
       },
       nullptr, false},
      {"changed since the record", "",
       [](const test::ScratchDir& dir) { std::ofstream(dir.Path() / "Stores.pwStores", std::ios::app) << "\r\n"; },
       nullptr, false},
      {"no birth times", "PW_KILLED_ADD_NO_BIRTH_TIMES=1", [](const test::ScratchDir&) {},
       [](TFileIdentity& id) { id.bornNs = 0; }, false},
      {"a later file on the recorded inode, no birth times", "PW_KILLED_ADD_NO_BIRTH_TIMES=1",
       [](const test::ScratchDir& dir) {
         // Another program's Stores file (made elsewhere) where the leftover was.
         test::ScratchDir elsewhere;
         ASSERT_EQ(Command({"add", elsewhere.Utf8File("Z.pwp"), "accessibility", "Z", "--page", "Sys.Page"}).code, 0);
         std::filesystem::remove(dir.Path() / "Stores.pwStores");
         std::filesystem::copy_file(elsewhere.Path() / "Stores.pwStores", dir.Path() / "Stores.pwStores");
       },
       sameEverywhere, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::string p = dir.Utf8File("P.pwp");
    ASSERT_TRUE(AddKilledBeforeSaveOf(p, "C1", "WebTesting.pwWtc", c.environment));
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / ".P.pwp.new"));
    c.after(dir);
    const std::string stores = ReadBytes(dir.Path() / "Stores.pwStores"), project = ReadBytes(p);
    CommandRun r;
    {
      SetFileIdentityHook(c.hook);
      r = Command({"add", p, "accessibility", "C1", "--page", "Sys.Page"});
      SetFileIdentityHook(nullptr);
    }
    if (c.taken && KeepsBirthTimes(dir.Path())) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Listed(p), (std::vector<std::string>{"C1"}));
      continue;
    }
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("The Stores cannot be created, because the file '" + dir.Utf8File("Stores.pwStores") +
                         "' already exists. It is kept. If no project uses it (a command that was stopped may have "
                         "left it), remove it and try again; two projects in one folder cannot share it."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(dir.Path() / "Stores.pwStores"), stores);
    EXPECT_EQ(ReadBytes(p), project);
  }
}

// The record of new item files holds a few names: one larger than its cap (1 MB of NULs, a sparse
// file of 3 GB) refuses the add at once, naming the record, and nothing is written or removed;
// empty entries under the cap are skipped, and the add goes through.
TEST(CheckpointTurns, ARecordPastItsCapIsRefusedNamingIt) {
  for (const std::uintmax_t size : {std::uintmax_t{1} << 20, std::uintmax_t{3} << 30}) {
    SCOPED_TRACE(size);
    test::ScratchDir dir;
    const std::string p = dir.Utf8File("P.pwp");
    ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
    const std::filesystem::path record = dir.Path() / ".P.pwp.new";
    WriteBytes(record, "");
    std::filesystem::resize_file(record, size);
    const std::string project = ReadBytes(p);
    const CommandRun r = Command({"add", p, "accessibility", "B", "--page", "Sys.Page"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("The record of the project's new item files '" + record.string() +
                         "' cannot be used: it is larger than 65536 bytes"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(p), project);
    EXPECT_EQ(Listed(p), (std::vector<std::string>{"A"}));
    EXPECT_EQ(ElementFiles(dir.Path()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(std::filesystem::file_size(record), size);
  }
  test::ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  WriteBytes(dir.Path() / ".P.pwp.new", std::string(65536, '\0'));
  const CommandRun r = Command({"add", p, "accessibility", "A", "--page", "Sys.Page"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".P.pwp.new"));
}

// A project file reached through a link in another folder is the file the link leads to: with
// PL.pwp a link to real/P.pwp and a project Z beside the link, `list PL.pwp` lists P's elements,
// `add PL.pwp` adds to P and leaves Z's files byte for byte, the turn is P's, and a dangling link
// makes its project where it leads.
TEST(CheckpointTurns, ALinkedProjectFileIsTheFileItLeadsTo) {
  test::ScratchDir dir;
  const std::string real = dir.Utf8File("real/P.pwp"), z = dir.Utf8File("Z.pwp"), viaLink = dir.Utf8File("PL.pwp");
  ASSERT_EQ(Command({"add", real, "accessibility", "Mine", "--page", "Sys.Page"}).code, 0);
  ASSERT_EQ(Command({"add", z, "accessibility", "Zs", "--page", "Sys.Page"}).code, 0);
  std::filesystem::create_symlink("real/P.pwp", viaLink);
  const std::vector<std::string> zFiles{"Z.pwp", "Stores.pwStores", "WebTesting/WebTesting.pwWtc",
                                        "WebTesting/Zs.pwWat"};
  const auto zBefore = FilesOf(dir.Path(), zFiles);
  EXPECT_EQ(Listed(viaLink), (std::vector<std::string>{"Mine"}));
  const CommandRun added = Command({"add", viaLink, "accessibility", "Via", "--page", "Sys.Page"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(Listed(real), (std::vector<std::string>{"Mine", "Via"}));
  EXPECT_EQ(ElementFiles(dir.Path() / "real"), (std::vector<std::string>{"Mine", "Via"}));
  EXPECT_EQ(FilesOf(dir.Path(), zFiles), zBefore);
  EXPECT_EQ(Listed(z), (std::vector<std::string>{"Zs"}));
  EXPECT_TRUE(std::filesystem::is_symlink(viaLink));

  // The turn is P's: a command that holds real/P.pwp keeps it from the link's commands.
  const std::string before = ReadBytes(real);
  {
    ManualClock clock;
    ScopedClock scoped(clock);
    TFileUpdateLock busy(real);
    ASSERT_TRUE(busy.Held());
    const CommandRun r = test::RunWhileTheClockMoves(clock, [&] {
      return Command({"add", viaLink, "accessibility", "G", "--page", "Sys.Page"});
    });
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("another command kept the project busy for 10 s"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(real), before);

  // A dangling link: the project is made where it leads, its items beside it.
  std::filesystem::create_directories(dir.Path() / "other");
  std::filesystem::create_symlink("other/N.pwp", dir.Path() / "NL.pwp");
  const CommandRun made = Command({"add", dir.Utf8File("NL.pwp"), "accessibility", "New", "--page", "Sys.Page"});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(Listed(dir.Utf8File("other/N.pwp")), (std::vector<std::string>{"New"}));
  EXPECT_EQ(ElementFiles(dir.Path() / "other"), (std::vector<std::string>{"New"}));
  EXPECT_EQ(FilesOf(dir.Path(), zFiles), zBefore);
}

// `pwhost project` over a project with checkpoints: its explorer's commands make the module's Web
// Checkpoints plug-in, so `tree` shows the Stores item, the collection and the element (no "Cannot
// load data" for a plug-in that is installed), and `add` keeps them.
TEST(CheckpointTurns, TheProjectCommandsLoadAProjectsCheckpoints) {
  test::ScratchDir dir;
  const std::string p = dir.Utf8File("P.pwp");
  ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
  const auto project = [](const std::vector<std::string>& args) {
    return test::CaptureRun([&](std::FILE* out, std::FILE* err) {
      return host::RunPwhostCommand("project", args, out, err, test::HostDir() + "/pwOpenApps2.so");
    });
  };
  auto r = project({"tree", p});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Cannot load data"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("unavailable"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  Stores\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n      A\t"), std::string::npos) << r.out;
  r = project({"add", p, "It"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Cannot load data"), std::string::npos) << r.err;
  EXPECT_EQ(Listed(p), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "It.pwi"));
}

// A lock name that cannot be locked (a symbolic link, dangling or not, a FIFO, a folder) refuses
// every command that changes the project, saying why: four adds started at once as processes of
// their own all exit 1 and the project keeps its one element.
TEST(CheckpointTurns, ALockNameThatCannotBeLockedRefusesTheCommand) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;
  } cases[] = {
      {"a link to a file", [](const auto& lock) { std::filesystem::create_symlink("P.pwp", lock); },
       "it is a symbolic link"},
      {"a dangling link", [](const auto& lock) { std::filesystem::create_symlink("nowhere", lock); },
       "it is a symbolic link"},
      {"a FIFO", [](const auto& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](const auto& lock) { std::filesystem::create_directory(lock); }, "Is a directory"},
  };
  constexpr int kAdds = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const std::string p = dir.Utf8File("P.pwp");
    ASSERT_EQ(Command({"add", p, "accessibility", "A", "--page", "Sys.Page"}).code, 0);
    const std::string project = ReadBytes(p);
    const std::filesystem::path lock = dir.Path() / ".P.pwp.lock";
    c.make(lock);
    for (const AddRun& run : AddsAtOnce(dir, p, kAdds)) {
      EXPECT_EQ(run.rc, "1\n") << run.out;
      EXPECT_NE(run.out.find(p + ": the project's lock file " + lock.string() + " cannot be used: " + c.reason +
                             "; nothing was changed.\n"),
                std::string::npos)
          << run.out;
    }
    EXPECT_EQ(ReadBytes(p), project);
    EXPECT_EQ(Listed(p), (std::vector<std::string>{"A"}));
    EXPECT_EQ(ElementFiles(dir.Path()), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lock)));
  }
}

// A project path with ".." after a linked folder names the file the system finds there: with
// Y/s a link to X/sub, "Y/s/../A.pwp" is X/A.pwp. `list` shows X's elements, `add` adds to X's
// project (no second project in Y), and the turn is X's: a command that holds X/A.pwp keeps it.
TEST(CheckpointTurns, DotDotAfterALinkedFolderIsTheProjectTheSystemNames) {
  test::ScratchDir dir;
  const std::string x = dir.Utf8File("X/A.pwp");
  ASSERT_EQ(Command({"add", x, "accessibility", "E", "--page", "Sys.Page"}).code, 0);
  std::filesystem::create_directories(dir.Path() / "X" / "sub");
  std::filesystem::create_directories(dir.Path() / "Y");
  std::filesystem::create_directory_symlink("../X/sub", dir.Path() / "Y" / "s");
  const std::string viaLink = dir.Utf8File("Y/s/../A.pwp");
  EXPECT_EQ(Listed(viaLink), (std::vector<std::string>{"E"}));
  const CommandRun added = Command({"add", viaLink, "accessibility", "F", "--page", "Sys.Page"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(Listed(x), (std::vector<std::string>{"E", "F"}));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Y" / "A.pwp"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Y" / "WebTesting"));

  const std::string before = ReadBytes(x);
  ManualClock clock;
  ScopedClock scoped(clock);
  TFileUpdateLock busy(x);
  ASSERT_TRUE(busy.Held());
  const CommandRun r = test::RunWhileTheClockMoves(clock, [&] {
    return Command({"add", viaLink, "accessibility", "G", "--page", "Sys.Page"});
  });
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.err.find("another command kept the project busy for 10 s"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(x), before);
}

}  // namespace
}  // namespace pw::checkpoints
