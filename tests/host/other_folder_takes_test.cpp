// What protects a file of folder a/ that project C of folder c/ took with add-existing, as real
// command runs: C's own rename of the item moves C's entry in a/'s record with the file (also through
// a link to a/, and with the rename killed at each of its steps); a take that cannot record itself is
// refused; an entry of a project that cannot be seen for a while stays; a lock name that cannot be
// locked gives no turn, so neither a take nor a removal goes on without one. In every case a's project
// A, which takes the file and removes it with its files, keeps it while C names it, and C opens.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "project/storage/shared_files.h"
#include "tests/support/project_runs.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host::other_folder_takes {
namespace {

using Result = test::CapturedRun;
using test::ItemsOf;
using test::ReadFileBytes;
using test::RunProject;
using test::ScratchDir;

namespace fs = std::filesystem;

bool Exists(const std::string& file) { return fs::exists(fs::symlink_status(file)); }

// The entries of a folder's record of the projects of other folders, "NAME PROJECT" each.
std::vector<std::string> RecordOf(const fs::path& folder) {
  const std::string record = (folder / std::string(project::kOtherProjectsRecordName)).string();
  if (!Exists(record)) return {};
  const auto entries = project::ParseOtherProjectsRecord(ReadFileBytes(record));
  if (!entries) return {"damaged"};
  std::vector<std::string> lines;
  for (const auto& e : *entries) lines.push_back(e.name + " " + e.project);
  return lines;
}

// `pwhost project ARGS` with the project file put after the verb.
Result On(const std::string& project, std::vector<std::string> args) {
  args.insert(args.begin() + 1, project);
  return RunProject(args);
}

// "The 'FILE' file is named by the project 'C' too; it is kept."
std::string KeptFor(const std::string& file, const std::string& project) {
  return "The '" + file + "' file is named by the project '" + project + "' too; it is kept.";
}

// A's take of C's item file a/NAME.pwi and A's remove of it with its files: the file stays, said to
// be C's, and C's project file is as it was.
void ExpectAKeepsWhatCNames(const fs::path& root, const std::string& a, const std::string& c, const std::string& name) {
  const std::string file = (root / "a" / (name + ".pwi")).string();
  ASSERT_TRUE(Exists(file)) << "C names " << file;
  const std::string cBefore = ReadFileBytes(c), fileBefore = ReadFileBytes(file);
  const Result taken = On(a, {"add-existing", file});
  ASSERT_EQ(taken.code, 0) << taken.err;
  const Result removed = On(a, {"remove", name, "--delete-files"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_NE(removed.err.find(KeptFor(file, c)), std::string::npos) << removed.err;
  EXPECT_EQ(ReadFileBytes(file), fileBefore);
  EXPECT_EQ(ReadFileBytes(c), cBefore);
}

// Runs `pwhost project ARGS` in a forked process that stops at its `stopAt`-th step, where it is
// killed (-9). Its steps are the cuts between its changes on disk: each save it makes just before its
// file takes the target's name and just after (what a kill at a save's earlier steps leaves is the
// state before that rename, plus a temporary file the next save removes), and each step of its
// checked removal; with `onlyOf`, only the saves of that file. False when it ended before that step:
// then it ran whole.
bool KilledAtStep(const std::vector<std::string>& args, int stopAt, const std::string& onlyOf = {}) {
  test::StopPipes pipes;
  if (!pipes.Open()) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    pipes.ChildSide();
    int steps = 0;
    const auto step = [&] {
      if (steps++ == stopAt) pipes.StopHere();
    };
    const TScopedAtomicFileFailure saves([&](TAtomicFileStep at, const std::string& target) {
      if ((at == TAtomicFileStep::Rename || at == TAtomicFileStep::SyncFolder) && (onlyOf.empty() || target == onlyOf))
        step();
      return 0;
    });
    SetCheckedRemovalHook([&](TCheckedRemovalStep, const std::string&, const std::string&) {
      if (onlyOf.empty()) step();
    });
    RunProject(args);
    ::_exit(0);
  }
  pipes.TestSide();
  const bool arrived = pipes.Arrived();
  if (arrived) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  pipes.Release();
  return arrived;
}

// Copies a tree as it is (links as links, hidden files too) over `to`, which is removed first.
void CopyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// C (c/C.pwp) renames the item it took from a/, by its path or through c/lnk, a link to a/: the file
// moves to its new name and C's entry in a/'s record moves with it, before C's save names the new
// name. The rename is killed at each of its steps in turn (before and after each of its saves puts
// its file in place, and at each step of the old file's removal; through the link, around each of
// the record's two writes, the new name's entry and then the old one's removal), and run whole at
// last; whatever it left, the file C's saved project names is kept by A's remove with its files, and
// C opens with it.
TEST(OtherFolderTakes, ARenameByTheTakingProjectMovesItsRecordWithTheFile) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "through c/lnk, a link to a/" : "by its path");
    ScratchDir dir;
    const fs::path root = dir.Path() / "w", kept = dir.Path() / "kept";
    fs::create_directories(root / "c");
    const std::string a = (root / "a/A.pwp").string(), c = (root / "c/C.pwp").string();
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    ASSERT_EQ(RunProject({"item", (root / "a/Free.pwi").string()}).code, 0);
    ASSERT_EQ(RunProject({"new", c}).code, 0);
    if (throughLink) fs::create_directory_symlink("../a", root / "c/lnk");
    const std::string taken = (root / (throughLink ? "c/lnk/Free.pwi" : "a/Free.pwi")).string();
    ASSERT_EQ(On(c, {"add-existing", taken}).code, 0);
    ASSERT_EQ(RecordOf(root / "a"), std::vector<std::string>{"Free.pwi " + c});
    CopyTree(root, kept);
    const std::string onlyOf = throughLink ? (root / "a" / std::string(project::kOtherProjectsRecordName)).string() : "";
    // Under a sanitizer every third step (its checks make each run several times slower; the plain
    // tree kills at every one).
    const int stride = test::kUnderSanitizer ? 3 : 1;
    int stopAt = 0;
    for (;; stopAt += stride) {
      SCOPED_TRACE("killed at step " + std::to_string(stopAt));
      CopyTree(kept, root);
      if (!KilledAtStep({"rename", c, "Free", "Free2"}, stopAt, onlyOf)) break;
      // The name C's saved project file gives its item now.
      const std::string name = ReadFileBytes(c).find("Free2.pwi") != std::string::npos ? "Free2" : "Free";
      ASSERT_NO_FATAL_FAILURE(ExpectAKeepsWhatCNames(root, a, c, name));
      if (stopAt > 100) FAIL() << "the rename never ended";
    }
    // At least its new file, the record, the project, the record again (C's old entry), and the old
    // file's removal (move aside, check, unlink); the item's file is written more than once.
    const int steps = throughLink ? 2 * 2 : 4 * 2 + 3;
    if (throughLink) EXPECT_LT(stopAt, steps + stride) << "the record was written more than twice";
    EXPECT_GE(stopAt, steps) << "the rename made fewer steps than its saves and removal";
    // Run whole: the file has its new name, and the record follows it.
    const std::string moved = (root / (throughLink ? "c/lnk/Free2.pwi" : "a/Free2.pwi")).string();
    EXPECT_EQ(ItemsOf(c), std::vector<std::string>{"Free2\t" + moved});
    EXPECT_FALSE(Exists((root / "a/Free.pwi").string()));
    EXPECT_EQ(RecordOf(root / "a"), std::vector<std::string>{"Free2.pwi " + c});
    ASSERT_NO_FATAL_FAILURE(ExpectAKeepsWhatCNames(root, a, c, "Free2"));
  }
}

// C's rename holds the new name's turn from before it makes the new file until its save names it:
// A's take of the new file in that window, and A's remove of it with its files, wait for it, so the
// removal finds C's entry and keeps the file. C's rename stops just after its new file is in place;
// A's commands run in another process, which reports when it starts waiting for the turn; only then
// does C go on.
TEST(OtherFolderTakes, ARenameByTheTakingProjectHoldsTheNewNameInItsWindow) {
  ScratchDir dir;
  const fs::path root = dir.Path();
  fs::create_directories(root / "c");
  const std::string a = (root / "a/A.pwp").string(), c = (root / "c/C.pwp").string();
  const std::string moved = (root / "a/Free2.pwi").string();
  ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
  ASSERT_EQ(RunProject({"item", (root / "a/Free.pwi").string()}).code, 0);
  ASSERT_EQ(RunProject({"new", c}).code, 0);
  ASSERT_EQ(On(c, {"add-existing", (root / "a/Free.pwi").string()}).code, 0);

  test::StopPipes renamer, taker;
  ASSERT_TRUE(renamer.Open());
  const pid_t renaming = ::fork();
  if (renaming == 0) {
    renamer.ChildSide();
    bool stopped = false;
    const TScopedAtomicFileFailure hook([&](TAtomicFileStep step, const std::string& target) {
      if (!stopped && step == TAtomicFileStep::SyncFolder && target == moved) {
        stopped = true;
        renamer.StopHere();
      }
      return 0;
    });
    RunProject({"rename", c, "Free", "Free2"});
    ::_exit(0);
  }
  renamer.TestSide();
  ASSERT_TRUE(renamer.Arrived()) << "the rename ended before its new file was in place";
  ASSERT_TRUE(Exists(moved));
  ASSERT_TRUE(taker.Open());  // after the rename's fork: only the taker holds its writing end
  const std::string report = dir.Utf8File("report");
  const pid_t taking = ::fork();
  if (taking == 0) {
    taker.ChildSide();
    // Only the test lets the rename go on.
    ::close(renamer.go[1]);
    ::close(renamer.arrived[0]);
    bool said = false;
    const TScopedAtomicFileFailure hook([&](TAtomicFileStep step, const std::string&) {
      if (!said && step == TAtomicFileStep::Wait) {
        said = true;
        char byte = 1;
        if (::write(taker.arrived[1], &byte, 1) != 1) ::_exit(3);
      }
      return 0;
    });
    const Result took = On(a, {"add-existing", moved});
    const Result removed = On(a, {"remove", "Free2", "--delete-files"});
    std::ofstream(report, std::ios::binary) << took.code << " " << removed.code << "\n" << took.err << removed.err;
    ::_exit(0);
  }
  taker.TestSide();
  const bool waited = taker.Arrived();
  renamer.Release();
  int status = 0;
  ASSERT_EQ(::waitpid(renaming, &status, 0), renaming);
  ASSERT_EQ(::waitpid(taking, &status, 0), taking);
  taker.Release();
  EXPECT_TRUE(waited) << "A's take did not wait for the rename's turn on the new file";
  const std::string printed = ReadFileBytes(report);
  EXPECT_EQ(printed.substr(0, 4), "0 0\n") << printed;
  EXPECT_NE(printed.find(KeptFor(moved, c)), std::string::npos) << printed;
  EXPECT_EQ(ItemsOf(c), std::vector<std::string>{"Free2\t" + moved});
  EXPECT_EQ(RecordOf(root / "a"), std::vector<std::string>{"Free2.pwi " + c});
}

// A take whose record cannot be written fails with the reason and changes nothing: a/ takes no new
// file (read-only at the take, writable later; or, as root, the take is another user's). Once the
// folder takes files again, A's remove with its files deletes the file (nobody took it), and C,
// which never named it, opens.
TEST(OtherFolderTakes, ATakeThatCannotRecordItselfIsRefused) {
  enum class Why { ReadOnlyFolder, AnotherUser };
  for (const Why why : {Why::ReadOnlyFolder, Why::AnotherUser}) {
    SCOPED_TRACE(why == Why::ReadOnlyFolder ? "a/ takes no new file" : "the take is another user's");
    if (why == Why::AnotherUser && ::geteuid() != 0) continue;  // only root may run as another user
    ScratchDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "c");
    const std::string a = (root / "a/A.pwp").string(), c = (root / "c/C.pwp").string();
    const std::string x = (root / "a/X.pwi").string();
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    ASSERT_EQ(RunProject({"new", c}).code, 0);
    const std::string cBefore = ReadFileBytes(c);
    const auto aEntries = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(root / "a")) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = aEntries();
    int code = -1;
    std::string said;
    if (why == Why::ReadOnlyFolder) {
      const test::ReadOnlyFolder readOnly((root / "a").string());
      if (!readOnly.Made()) GTEST_SKIP() << "the folder cannot be made read-only for this process";
      const Result r = On(c, {"add-existing", x});
      code = r.code;
      said = r.out + r.err;
      EXPECT_NE(said.find(readOnly.Refusal()), std::string::npos) << said;
    } else {
      // User 65534 may write c/ and its project, and may read a/, but makes no file there.
      constexpr uid_t kOther = 65534;
      ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
      for (const auto& file : {(root / "c").string(), c}) ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
      said = test::RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups '" + test::HostDir() +
                                  "/pwhost' project add-existing '" + c + "' '" + x + "'",
                              code);
      EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    }
    EXPECT_EQ(code, 1) << said;
    EXPECT_EQ(said.find("saved"), std::string::npos) << said;
    EXPECT_NE(said.find("The turn on the '" + x + "' file cannot be taken: its lock file " +
                        (root / "a/.X.pwi.lock").string() + " cannot be used ("),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("nothing was changed."), std::string::npos) << said;
    EXPECT_EQ(ReadFileBytes(c), cBefore);
    EXPECT_EQ(aEntries(), before);
    // Nothing protects a file nobody took: A's remove deletes it, and C opens as it was.
    const Result removed = On(a, {"remove", "X", "--delete-files"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_FALSE(Exists(x));
    EXPECT_EQ(ItemsOf(c), std::vector<std::string>{});
  }
}

// C, which took a/X.pwi, cannot be seen for a while (its folder moved away, as a volume that is not
// mounted): D's take of a/Y.pwi meanwhile keeps C's entry, and A's remove of X with its files keeps X,
// saying that C cannot be read now. Back, C opens with X, and A's remove keeps X as C's. An entry goes
// on evidence only: once C itself takes X out (its saved file no longer names it), its entry leaves
// the record, and A's remove then deletes X.
TEST(OtherFolderTakes, AProjectThatCannotBeSeenKeepsItsEntry) {
  ScratchDir dir;
  const fs::path root = dir.Path();
  fs::create_directories(root / "c");
  fs::create_directories(root / "d");
  const std::string a = (root / "a/A.pwp").string(), c = (root / "c/C.pwp").string(), d = (root / "d/D.pwp").string();
  const std::string x = (root / "a/X.pwi").string(), y = (root / "a/Y.pwi").string();
  ASSERT_EQ(RunProject({"new", a, "X", "Y"}).code, 0);
  ASSERT_EQ(RunProject({"new", c}).code, 0);
  ASSERT_EQ(RunProject({"new", d}).code, 0);
  ASSERT_EQ(On(c, {"add-existing", x}).code, 0);
  const std::string xBefore = ReadFileBytes(x);

  fs::rename(root / "c", root / "away");
  const Result tookY = On(d, {"add-existing", y});
  ASSERT_EQ(tookY.code, 0) << tookY.err;
  EXPECT_EQ(RecordOf(root / "a"), (std::vector<std::string>{"X.pwi " + c, "Y.pwi " + d}));
  const Result whileAway = On(a, {"remove", "X", "--delete-files"});
  EXPECT_EQ(whileAway.code, 0) << whileAway.err;
  EXPECT_EQ(whileAway.out, "saved 0\n");
  EXPECT_NE(whileAway.err.find("Nothing proves that the project '" + c + "', which took the '" + x +
                               "' file, no longer names it: that project cannot be read now (No such file or "
                               "directory); it is kept."),
            std::string::npos)
      << whileAway.err;
  EXPECT_EQ(ReadFileBytes(x), xBefore);
  EXPECT_EQ(RecordOf(root / "a"), (std::vector<std::string>{"X.pwi " + c, "Y.pwi " + d}));

  fs::rename(root / "away", root / "c");
  EXPECT_EQ(ItemsOf(c), std::vector<std::string>{"X\t" + x});
  ASSERT_NO_FATAL_FAILURE(ExpectAKeepsWhatCNames(root, a, c, "X"));

  // C lets X go: its entry leaves the record at once, and nothing keeps X any more.
  ASSERT_EQ(On(c, {"remove", "X"}).code, 0);
  EXPECT_EQ(RecordOf(root / "a"), std::vector<std::string>{"Y.pwi " + d});
  ASSERT_EQ(On(a, {"add-existing", x}).code, 0);
  const Result removed = On(a, {"remove", "X", "--delete-files"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.err, "");
  EXPECT_FALSE(Exists(x));
  EXPECT_EQ(ItemsOf(d), std::vector<std::string>{"Y\t" + y});
}

// With X's lock name a FIFO or a folder (in a folder that takes files), C's take of a/X.pwi and A's
// remove of X with its files, run at once in two processes, each refuse to go on without the turn,
// naming the lock file and why: the take changes nothing, the removal saves A without X and keeps the
// file (exit 1). X is there with its bytes, and C opens.
TEST(OtherFolderTakes, ALockNameThatCannotBeLockedGivesNoTurn) {
  const struct {
    const char* kind;
    std::string reason;
  } locks[] = {{"FIFO", "it is not a regular file"}, {"folder", "Is a directory"}};
  for (const auto& lock : locks) {
    SCOPED_TRACE(lock.kind);
    ScratchDir dir;
    const fs::path root = dir.Path();
    fs::create_directories(root / "c");
    const std::string a = (root / "a/A.pwp").string(), c = (root / "c/C.pwp").string();
    const std::string x = (root / "a/X.pwi").string(), lockFile = (root / "a/.X.pwi.lock").string();
    ASSERT_EQ(RunProject({"new", a, "X", "Z"}).code, 0);
    ASSERT_EQ(RunProject({"new", c}).code, 0);
    if (lock.kind == std::string("FIFO")) ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0);
    else fs::create_directory(lockFile);
    const std::string cBefore = ReadFileBytes(c), xBefore = ReadFileBytes(x);
    const std::vector<std::vector<std::string>> commands{{"add-existing", c, x}, {"remove", a, "X", "--delete-files"}};
    const auto report = [&](std::size_t i) { return dir.Utf8File("report" + std::to_string(i)); };
    const auto statuses = test::RunChildrenAtOnce(commands.size(), [&](std::size_t i, int arrived[2], int go[2]) {
      const pid_t pid = ::fork();
      if (pid != 0) return pid;
      ::close(arrived[0]);
      ::close(go[1]);
      // Both start at once: each stops before its command until both are there.
      char byte = 1;
      if (::write(arrived[1], &byte, 1) != 1) ::_exit(3);
      ::close(arrived[1]);
      while (::read(go[0], &byte, 1) > 0) {
      }
      const Result r = RunProject(commands[i]);
      std::ofstream(report(i), std::ios::binary) << test::ChildReportText(r.code, r.out + "\n" + r.err, {});
      ::_exit(0);
    });
    std::vector<test::ChildReport> reports;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      ASSERT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << statuses[i];
      reports.push_back(test::ParseChildReport(ReadFileBytes(report(i))));
    }
    const std::string refusal = "The turn on the '" + x + "' file cannot be taken: its lock file " + lockFile +
                                " cannot be used (" + lock.reason + ")";
    EXPECT_EQ(reports[0].code, 1) << reports[0].printed;
    EXPECT_NE(reports[0].printed.find(refusal + "; nothing was changed."), std::string::npos) << reports[0].printed;
    EXPECT_EQ(reports[1].code, 1) << reports[1].printed;
    EXPECT_NE(reports[1].printed.find("saved 0\n"), std::string::npos) << reports[1].printed;
    EXPECT_NE(reports[1].printed.find("The '" + x + "' file could not be deleted: " + refusal + "; it is kept."),
              std::string::npos)
        << reports[1].printed;
    EXPECT_EQ(ReadFileBytes(x), xBefore);
    EXPECT_EQ(ReadFileBytes(c), cBefore);
    EXPECT_EQ(ItemsOf(c), std::vector<std::string>{});
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"Z\t" + (root / "a/Z.pwi").string()});
    EXPECT_TRUE(RecordOf(root / "a").empty());
  }
}

}  // namespace
}  // namespace pw::host::other_folder_takes
