// What a rename and a remove of project A do with item files of a folder that A shares with
// project B: a rename never replaces a file that another program made after the new name was
// checked, a file that B names is never moved or deleted, only the file that was checked is
// removed, and renames and removes of A against adds and add-existing of B, run at once in forked
// processes lined up by pipes, leave every file of B as B's command left it and B opening.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "platform/rtl/strings.h"
#include "project/storage/node_storage.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"

namespace pw::host::shared_item_files {
namespace {

using Result = test::CapturedRun;
using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

Result RunProject(std::vector<std::string> args) {
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("project", args, out, err); });
}

bool Exists(const std::string& file) { return std::filesystem::exists(file); }

// Makes a file of another program: only when the name is free (O_EXCL), as a program that never
// replaces a file does.
void MakeFileOfAnotherProgram(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The item lines of the project's tree, each "NAME<TAB>FILE", sorted; one "unloadable: ..." line
// when it does not open.
std::vector<std::string> ItemsOf(const std::string& project) {
  const Result r = RunProject({"tree", project});
  if (r.code != 0) return {"unloadable: " + r.err};
  std::vector<std::string> items;
  std::size_t start = r.out.find('\n') + 1;  // the project's own line first
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    if (line.find("\tfolder\t") != std::string::npos) continue;
    std::vector<std::string> fields;
    for (std::size_t at = 0, tab; at <= line.size(); at = tab + 1) {
      tab = line.find('\t', at);
      if (tab == std::string::npos) tab = line.size();
      fields.push_back(line.substr(at, tab - at));
    }
    fields[0].erase(0, fields[0].find_first_not_of(' '));
    items.push_back(fields[0] + "\t" + (fields.size() > 2 ? fields[2] : ""));
  }
  std::sort(items.begin(), items.end());
  return items;
}

// The text of a rename refused for a file another program made under the new name meanwhile.
std::string TakenMeanwhile(const std::string& file) {
  return "Cannot create file \"" + file + "\". Another program made a file of that name meanwhile; it is kept.";
}

// A file made under the new name at any point between the rename's check of the name and the rename
// taking it stays as it is, and the rename is refused naming it: the project and its item as they
// were. The points: the window after the check (a hook of the rename), the new file's making, the
// rename of its temporary file into place.
TEST(SharedItemFiles, ARenameNeverReplacesAFileMadeAfterTheNameWasChecked) {
  enum class At { AfterTheCheck, TheWriteStarts, TheWriteTakesTheName };
  for (const At at : {At::AfterTheCheck, At::TheWriteStarts, At::TheWriteTakesTheName}) {
    SCOPED_TRACE(static_cast<int>(at));
    ScratchDir dir;
    const std::string a = dir.Utf8File("A.pwp"), y = dir.Utf8File("Y.pwi");
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    const std::string projectBefore = ReadFileBytes(a), itemBefore = ReadFileBytes(dir.Utf8File("X.pwi"));
    Result r;
    {
      project::SetRenameWindowHook([&](const WideString& file) {
        if (at == At::AfterTheCheck && WideToUtf8(file) == y) MakeFileOfAnotherProgram(y, "theirs");
      });
      TScopedAtomicFileFailure meanwhile([&](TAtomicFileStep step, const std::string& target) {
        if (target == y && !Exists(y) &&
            ((at == At::TheWriteStarts && step == TAtomicFileStep::Create) ||
             (at == At::TheWriteTakesTheName && step == TAtomicFileStep::Rename)))
          MakeFileOfAnotherProgram(y, "theirs");
        return 0;
      });
      r = RunProject({"rename", a, "X", "Y"});
      project::SetRenameWindowHook(nullptr);
    }
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(TakenMeanwhile(y)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The item was not renamed."), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(y), "theirs");
    EXPECT_EQ(ReadFileBytes(a), projectBefore);
    EXPECT_EQ(ReadFileBytes(dir.Utf8File("X.pwi")), itemBefore);
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"X\t" + dir.Utf8File("X.pwi")});
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"A.pwp", "X.pwi", "Y.pwi"}));
  }
}

// The same with another process in the window: the rename runs in a child that waits, after its
// check of the name, on a pipe; this process meanwhile makes the file (a program's own file, or
// project B's add of an item of that name), then lets the child go on.
TEST(SharedItemFiles, ARenameInAnotherProcessNeverTakesTheNameFromAnAddInItsWindow) {
  for (const bool byAdd : {false, true}) {
    SCOPED_TRACE(byAdd ? "B adds Y" : "a program makes Y.pwi");
    ScratchDir dir;
    const std::string a = dir.Utf8File("A.pwp"), b = dir.Utf8File("B.pwp"), y = dir.Utf8File("Y.pwi");
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    ASSERT_EQ(RunProject({"new", b}).code, 0);
    const std::string projectBefore = ReadFileBytes(a);
    int arrived[2], go[2];
    ASSERT_EQ(::pipe(arrived), 0);
    ASSERT_EQ(::pipe(go), 0);
    const std::string report = dir.Utf8File("report");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(arrived[0]);
      ::close(go[1]);
      project::SetRenameWindowHook([&](const WideString&) {
        char c = 1;
        if (::write(arrived[1], &c, 1) != 1) ::_exit(3);
        while (::read(go[0], &c, 1) > 0) {
        }
      });
      const Result r = RunProject({"rename", a, "X", "Y"});
      std::ofstream(report, std::ios::binary) << r.code << "\n" << r.out << r.err;
      ::_exit(0);
    }
    ::close(arrived[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(arrived[0], &c, 1), 1) << "the rename ended before its window";
    Result added;
    if (byAdd) added = RunProject({"add", b, "Y"});
    else MakeFileOfAnotherProgram(y, "theirs");
    const std::string theirs = ReadFileBytes(y);
    ::close(go[1]);
    ::close(arrived[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string printed = ReadFileBytes(report);
    EXPECT_EQ(printed.substr(0, 2), "1\n") << printed;
    EXPECT_NE(printed.find(TakenMeanwhile(y)), std::string::npos) << printed;
    EXPECT_EQ(ReadFileBytes(y), theirs);
    EXPECT_EQ(ReadFileBytes(a), projectBefore);
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"X\t" + dir.Utf8File("X.pwi")});
    if (byAdd) {
      EXPECT_EQ(added.code, 0) << added.err;
      EXPECT_EQ(added.out, "saved 0\n");
      EXPECT_EQ(ItemsOf(b), std::vector<std::string>{"Y\t" + y});
    }
  }
}

// A file that project B names, itself or through an item file it names, is never moved or deleted
// by A: A's rename is refused naming B (an item's name is its file's name, so the file would have to
// move), A's remove takes the item out of A and keeps the file, saying so; a folder's remove too.
TEST(SharedItemFiles, AFileAnotherProjectNamesIsNeitherMovedNorDeleted) {
  enum class Named { Directly, ThroughAnItemFile };
  const struct {
    std::vector<std::string> args;  // after the project file
    int code;
    std::string said;               // after "The 'X.pwi' file is named by the project 'B.pwp' too"
    std::vector<std::string> left;  // A's items after it
  } changes[] = {
      {{"rename", "X", "Y"},
       1,
       "; renaming the item would move it from under that project. The item was not renamed.",
       {"X"}},
      {{"remove", "X", "--delete-files"}, 0, "; it is kept.", {}},
      {{"folder", "remove", "Kept", "--delete-files"}, 0, "; it is kept.", {}},
  };
  for (const Named named : {Named::Directly, Named::ThroughAnItemFile})
    for (const auto& change : changes) {
      SCOPED_TRACE(change.args[0] + (named == Named::Directly ? " (named directly)" : " (through an item file)"));
      ScratchDir dir;
      const std::string a = dir.Utf8File("A.pwp"), b = dir.Utf8File("B.pwp"), x = dir.Utf8File("X.pwi");
      ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
      ASSERT_EQ(RunProject({"folder", a, "add", "Kept"}).code, 0);
      ASSERT_EQ(RunProject({"folder", a, "ref", "Kept", "X"}).code, 0);
      if (named == Named::Directly) {
        ASSERT_EQ(RunProject({"new", b}).code, 0);
        const Result r = RunProject({"add-existing", b, x});
        ASSERT_EQ(r.code, 0) << r.err;
      } else {
        // B's item W names X.pwi as a project names its items' files (a path from B's folder).
        ASSERT_EQ(RunProject({"new", b, "W"}).code, 0);
        const std::string w = dir.Utf8File("W.pwi");
        std::string bytes = ReadFileBytes(w);
        const std::size_t end = bytes.rfind("</Node>");
        ASSERT_NE(end, std::string::npos);
        bytes.insert(end, "<Node name=\"Child\"><Prp name=\"RelPath\" type=\"S\" value=\"X.pwi\"/></Node>");
        WriteFileBytes(w, bytes);
      }
      const std::string bBefore = ReadFileBytes(b), xBefore = ReadFileBytes(x);
      const auto bItems = ItemsOf(b);
      ASSERT_EQ(bItems.size(), 1u) << bItems[0];
      std::vector<std::string> args{change.args[0], a};
      args.insert(args.end(), change.args.begin() + 1, change.args.end());
      const Result r = RunProject(args);
      EXPECT_EQ(r.code, change.code) << r.out << r.err;
      EXPECT_EQ(r.out, change.code == 0 ? "saved 0\n" : "");
      EXPECT_NE(r.err.find("The '" + x + "' file is named by the project '" + b + "' too" + change.said),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFileBytes(x), xBefore);
      EXPECT_EQ(ReadFileBytes(b), bBefore);
      EXPECT_EQ(ItemsOf(b), bItems);
      std::vector<std::string> left;
      for (const auto& item : change.left) left.push_back(item + "\t" + dir.Utf8File(item + ".pwi"));
      EXPECT_EQ(ItemsOf(a), left);
      EXPECT_FALSE(Exists(dir.Utf8File("Y.pwi")));
    }
}

// A command's own file goes again after its save failed, and only that file: a file another program
// renamed over its name after the command checked it stays. (A new item's file after a failed add;
// a renamed item's new file after a failed save of the rename.)
TEST(SharedItemFiles, AFailedChangeRemovesOnlyTheFileItMade) {
  const struct {
    std::vector<std::string> args;  // after the project file
    std::string file;               // the file the command made
  } changes[] = {{{"add", "Y"}, "Y.pwi"}, {{"rename", "X", "Y"}, "Y.pwi"}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.args[0]);
    ScratchDir dir;
    const std::string a = dir.Utf8File("A.pwp"), made = dir.Utf8File(change.file), other = dir.Utf8File("other");
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    const std::string projectBefore = ReadFileBytes(a);
    std::vector<std::string> args{change.args[0], a};
    args.insert(args.end(), change.args.begin() + 1, change.args.end());
    Result r;
    {
      // The project's save fails; as it fails, another program renames its file over the new one.
      TScopedAtomicFileFailure failure([&](TAtomicFileStep step, const std::string& target) {
        if (step != TAtomicFileStep::Rename || target != a) return 0;
        WriteFileBytes(other, "theirs");
        EXPECT_EQ(::rename(other.c_str(), made.c_str()), 0);
        return EIO;
      });
      r = RunProject(args);
    }
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(made), "theirs");
    EXPECT_EQ(ReadFileBytes(a), projectBefore);
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"X\t" + dir.Utf8File("X.pwi")});
  }
}

// ---- Renames and removes of A against adds and add-existing of B, at once

struct Op {
  std::string project;             // "A.pwp" or "B.pwp"
  std::vector<std::string> args;   // after the project file; a file argument is a name in the folder
  std::vector<std::string> files;  // the files a successful op of B leaves for B, from the folder
};

Result RunOp(const std::filesystem::path& folder, const Op& op) {
  std::vector<std::string> args{op.args[0], (folder / op.project).string()};
  for (std::size_t i = 1; i < op.args.size(); ++i)
    args.push_back(op.args[i].ends_with(".pwi") ? (folder / op.args[i]).string() : op.args[i]);
  return RunProject(args);
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder,
                                            const std::vector<std::string>& files) {
  std::map<std::string, std::string> bytes;
  for (const auto& f : files)
    bytes[f] = Exists((folder / f).string()) ? ReadFileBytes((folder / f).string()) : "(gone)";
  return bytes;
}

// Forks a child that runs the op, stopping at its step `pauseAt` of the atomic writer (-1: before
// the command), or at its first wait for a lock that the other child holds, whichever comes first,
// until `go` is closed; it writes a byte to `arrived` when it stops.
pid_t StartOp(const std::filesystem::path& folder, const Op& op, int pauseAt, int arrived[2], int go[2],
              const std::string& reportFile) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(arrived[0]);
  ::close(go[1]);
  bool stopped = false;
  const auto stop = [&] {
    stopped = true;
    char c = 1;
    if (::write(arrived[1], &c, 1) != 1) ::_exit(3);
    ::close(arrived[1]);
    while (::read(go[0], &c, 1) > 0) {
    }
  };
  int steps = 0;
  TScopedAtomicFileFailure pause([&](TAtomicFileStep step, const std::string&) {
    if (!stopped && (steps++ == pauseAt || step == TAtomicFileStep::Wait)) stop();
    return 0;
  });
  if (pauseAt < 0) stop();
  const Result r = RunOp(folder, op);
  const bool saved = r.code == 0 && r.out.find("saved 0") != std::string::npos;
  std::ofstream(reportFile, std::ios::binary) << test::ChildReportText(
      r.code, r.out + r.err, saved ? Snapshot(folder, op.files) : std::map<std::string, std::string>{});
  ::_exit(0);
}

// Seeded trials: A (items X and Z) renames or removes an item while B (item W) adds an item of the
// name A renames to or away from, or takes A's file with add-existing; each child stops at an
// atomic-writer step from the seed until both stopped there or ended. Whatever wins, every file of
// B is as B's command left it (or as it was, when B's command was refused), B opens, and so does A.
TEST(SharedItemFiles, RenamesAndRemovesOfOneProjectNeverTakeTheFilesOfAnotherAtOnce) {
  constexpr int kTrials = test::Trials(36);
  std::mt19937 random(123);
  const std::vector<std::vector<std::string>> aOps{
      {"rename", "X", "Y"}, {"remove", "X", "--delete-files"}, {"rename", "Z", "Y"}, {"rename", "X", "V"}};
  const std::vector<Op> bOps{
      {"B.pwp", {"add", "Y"}, {"B.pwp", "W.pwi", "Y.pwi"}},
      {"B.pwp", {"add", "X"}, {"B.pwp", "W.pwi", "X.pwi"}},
      {"B.pwp", {"add-existing", "X.pwi"}, {"B.pwp", "W.pwi", "X.pwi"}},
      {"B.pwp", {"add-existing", "Y.pwi"}, {"B.pwp", "W.pwi", "Y.pwi"}},
  };
  int contended = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const Op aOp{"A.pwp", aOps[random() % aOps.size()], {}};
    const Op& bOp = bOps[random() % bOps.size()];
    const std::vector<int> pauses{static_cast<int>(random() % 22) - 1, static_cast<int>(random() % 22) - 1};
    std::string shown = "trial " + std::to_string(trial) + ": pauses " + std::to_string(pauses[0]) + ", " +
                        std::to_string(pauses[1]) + "; A";
    for (const auto& a : aOp.args) shown += " " + a;
    shown += "; B";
    for (const auto& b : bOp.args) shown += " " + b;
    SCOPED_TRACE(shown);
    ScratchDir dir;
    const std::filesystem::path folder = dir.Path() / "F";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(RunProject({"new", (folder / "A.pwp").string(), "X", "Z"}).code, 0);
    ASSERT_EQ(RunProject({"new", (folder / "B.pwp").string(), "W"}).code, 0);
    // Y.pwi of the add-existing is a file of the folder that no project names yet.
    if (bOp.args[0] == "add-existing" && bOp.args[1] == "Y.pwi")
      ASSERT_EQ(RunProject({"new", (folder / "C.pwp").string(), "Y"}).code, 0);
    if (bOp.args[1] == "Y.pwi") std::filesystem::remove(folder / "C.pwp");
    const auto bBefore = Snapshot(folder, {"B.pwp", "W.pwi"});

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    std::vector<int> arrivals;
    const Op* ops[] = {&aOp, &bOp};
    for (int i = 0; i < 2; ++i) {
      int arrived[2];
      ASSERT_EQ(::pipe(arrived), 0);
      pids.push_back(StartOp(folder, *ops[i], pauses[i], arrived, go, dir.Utf8File("report" + std::to_string(i))));
      ::close(arrived[1]);
      arrivals.push_back(arrived[0]);
    }
    ::close(go[0]);
    // A byte: the child stopped; the end of the pipe: it ended without stopping.
    for (const int fd : arrivals) {
      char c;
      while (::read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      ::close(fd);
    }
    ::close(go[1]);
    std::vector<test::ChildReport> reports;
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      reports.push_back(test::ParseChildReport(ReadFileBytes(dir.Utf8File("report" + std::to_string(i)))));
    }
    SCOPED_TRACE("A printed: " + reports[0].printed + "\nB printed: " + reports[1].printed);
    ASSERT_NE(reports[0].code, -1);
    ASSERT_NE(reports[1].code, -1);
    const test::ChildReport& b = reports[1];
    if (b.code == 0) {
      EXPECT_EQ(Snapshot(folder, bOp.files), b.files);
      for (const auto& [name, bytes] : b.files) EXPECT_NE(bytes, "(gone)") << name;
    } else {
      EXPECT_EQ(b.code, 1);
      EXPECT_EQ(Snapshot(folder, {"B.pwp", "W.pwi"}), bBefore);
    }
    const auto bItems = ItemsOf((folder / "B.pwp").string());
    EXPECT_FALSE(bItems.empty() || bItems[0].starts_with("unloadable")) << bItems[0];
    const auto aItems = ItemsOf((folder / "A.pwp").string());
    EXPECT_FALSE(aItems.empty() || aItems[0].starts_with("unloadable")) << aItems[0];
    contended += b.code != 0 || reports[0].code != 0 || reports[0].printed.find("it is kept") != std::string::npos;
  }
  EXPECT_GT(contended, kTrials / 4) << "the trials met too rarely";
}

}  // namespace
}  // namespace pw::host::shared_item_files
