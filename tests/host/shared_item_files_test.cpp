// What a rename and a remove of project A do with item files that A shares with project B of its
// folder or project C of another: a rename never replaces a file that another program made after
// the new name was checked, a file that B or C names (C however it names it: through "..", links,
// from a folder below; the folder's record of C checked when read) or that A's saved file still
// names is never moved or deleted, only the file that was checked is removed, and renames and
// removes of A against adds and add-existing of B or C, run at once in forked processes lined up by
// pipes, leave every file of B and C as their command left it and both opening.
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
#include "tests/support/project_runs.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host::shared_item_files {
namespace {

using Result = test::CapturedRun;
using test::ItemsOf;
using test::ReadFileBytes;
using test::RunProject;
using test::ScratchDir;
using test::WriteFileBytes;

bool Exists(const std::string& file) { return std::filesystem::exists(file); }

void MakeFileOfAnotherProgram(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(test::MakeFileOfAnotherProgram(path, bytes)) << path;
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
    test::StopPipes pipes;
    ASSERT_TRUE(pipes.Open());
    const std::string report = dir.Utf8File("report");
    const pid_t child = ::fork();
    if (child == 0) {
      pipes.ChildSide();
      project::SetRenameWindowHook([&](const WideString&) { pipes.StopHere(); });
      const Result r = RunProject({"rename", a, "X", "Y"});
      std::ofstream(report, std::ios::binary) << r.code << "\n" << r.out << r.err;
      ::_exit(0);
    }
    pipes.TestSide();
    ASSERT_TRUE(pipes.Arrived()) << "the rename ended before its window";
    Result added;
    if (byAdd) added = RunProject({"add", b, "Y"});
    else MakeFileOfAnotherProgram(y, "theirs");
    const std::string theirs = ReadFileBytes(y);
    pipes.Release();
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

// How another project names A's file a/X.pwi: B of A's folder, by its path or through an item file
// it names; C of another folder, which took it with add-existing by its path, through "..", through
// a link to A's folder or to the file, or from a folder below A's.
enum class Namer {
  SameFolder,
  ThroughAnItemFile,
  ByPath,
  ThroughDotDot,
  ThroughAFolderLink,
  ThroughAFileLink,
  FromBelow
};
const Namer kOtherFolders[] = {Namer::ByPath, Namer::ThroughDotDot, Namer::ThroughAFolderLink, Namer::ThroughAFileLink,
                               Namer::FromBelow};

const char* NamerName(Namer namer) {
  switch (namer) {
    case Namer::SameFolder: return "a project of the folder";
    case Namer::ThroughAnItemFile: return "a project of the folder through an item file";
    case Namer::ByPath: return "another folder's by its path";
    case Namer::ThroughDotDot: return "another folder's through ..";
    case Namer::ThroughAFolderLink: return "another folder's through a folder link";
    case Namer::ThroughAFileLink: return "another folder's through a file link";
    case Namer::FromBelow: return "a folder below's";
  }
  return "";
}

// For a project of another folder: its project file and the path its add-existing names X by, both
// from `root` (links made).
std::pair<std::string, std::string> MakeTaker(const std::filesystem::path& root, Namer namer) {
  std::filesystem::create_directories(root / "c");
  switch (namer) {
    case Namer::ThroughDotDot: return {"c/C.pwp", "c/../a/X.pwi"};
    case Namer::ThroughAFolderLink:
      std::filesystem::create_directory_symlink("../a", root / "c/fl");
      return {"c/C.pwp", "c/fl/X.pwi"};
    case Namer::ThroughAFileLink:
      std::filesystem::create_symlink("../a/X.pwi", root / "c/L.pwi");
      return {"c/C.pwp", "c/L.pwi"};
    case Namer::FromBelow: std::filesystem::create_directories(root / "a/sub"); return {"a/sub/C.pwp", "a/X.pwi"};
    default: return {"c/C.pwp", "a/X.pwi"};
  }
}

// Makes the project that names a/X.pwi as `namer` says; `other` gets its project file.
void MakeNamer(const std::filesystem::path& root, Namer namer, std::string& other) {
  const std::string x = (root / "a/X.pwi").string();
  if (namer == Namer::SameFolder || namer == Namer::ThroughAnItemFile) {
    other = (root / "a/B.pwp").string();
    if (namer == Namer::SameFolder) {
      ASSERT_EQ(RunProject({"new", other}).code, 0);
      const Result r = RunProject({"add-existing", other, x});
      ASSERT_EQ(r.code, 0) << r.err;
      return;
    }
    // B's item W names X.pwi as a project names its items' files (a path from B's folder).
    ASSERT_EQ(RunProject({"new", other, "W"}).code, 0);
    const std::string w = (root / "a/W.pwi").string();
    std::string bytes = ReadFileBytes(w);
    const std::size_t end = bytes.rfind("</Node>");
    ASSERT_NE(end, std::string::npos);
    bytes.insert(end, "<Node name=\"Child\"><Prp name=\"RelPath\" type=\"S\" value=\"X.pwi\"/></Node>");
    WriteFileBytes(w, bytes);
    return;
  }
  const auto [name, given] = MakeTaker(root, namer);
  other = (root / name).string();
  ASSERT_EQ(RunProject({"new", other}).code, 0);
  const Result r = RunProject({"add-existing", other, (root / given).string()});
  ASSERT_EQ(r.code, 0) << r.err;
}

// A file that another project names is never moved or deleted by A, whatever way that project names
// it (B of A's folder, itself or through an item file it names; C of another folder, which took it
// with add-existing by any path): A's rename is refused naming that project (an item's name is its
// file's name, so the file would have to move), A's remove takes the item out of A and keeps the
// file, saying so; a folder's remove too. The file keeps its bytes, and the other project opens as
// it did.
TEST(SharedItemFiles, AFileAnotherProjectNamesIsNeitherMovedNorDeleted) {
  const struct {
    std::vector<std::string> args;  // after the project file
    int code;
    std::string said;               // after "The 'X.pwi' file is named by the project 'OTHER.pwp' too"
    std::vector<std::string> left;  // A's items after it
  } changes[] = {
      {{"rename", "X", "Y"},
       1,
       "; renaming the item would move it from under that project. The item was not renamed.",
       {"X", "Z"}},
      {{"remove", "X", "--delete-files"}, 0, "; it is kept.", {"Z"}},
      {{"folder", "remove", "Kept", "--delete-files"}, 0, "; it is kept.", {"Z"}},
  };
  for (const Namer namer : {Namer::SameFolder, Namer::ThroughAnItemFile, Namer::ByPath, Namer::ThroughDotDot,
                            Namer::ThroughAFolderLink, Namer::ThroughAFileLink, Namer::FromBelow})
    for (const auto& change : changes) {
      SCOPED_TRACE(change.args[0] + " of a file " + NamerName(namer) + " names");
      ScratchDir dir;
      const std::filesystem::path root = dir.Path();
      const std::string a = (root / "a/A.pwp").string(), x = (root / "a/X.pwi").string();
      ASSERT_EQ(RunProject({"new", a, "X", "Z"}).code, 0);
      ASSERT_EQ(RunProject({"folder", a, "add", "Kept"}).code, 0);
      ASSERT_EQ(RunProject({"folder", a, "ref", "Kept", "X"}).code, 0);
      std::string other;
      ASSERT_NO_FATAL_FAILURE(MakeNamer(root, namer, other));
      const std::string otherBefore = ReadFileBytes(other), xBefore = ReadFileBytes(x);
      const auto otherItems = ItemsOf(other);
      ASSERT_EQ(otherItems.size(), 1u) << otherItems[0];
      std::vector<std::string> args{change.args[0], a};
      args.insert(args.end(), change.args.begin() + 1, change.args.end());
      const Result r = RunProject(args);
      EXPECT_EQ(r.code, change.code) << r.out << r.err;
      EXPECT_EQ(r.out, change.code == 0 ? "saved 0\n" : "");
      EXPECT_NE(r.err.find("The '" + x + "' file is named by the project '" + other + "' too" + change.said),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFileBytes(x), xBefore);
      EXPECT_EQ(ReadFileBytes(other), otherBefore);
      EXPECT_EQ(ItemsOf(other), otherItems);
      std::vector<std::string> left;
      for (const auto& item : change.left) left.push_back(item + "\t" + (root / "a" / (item + ".pwi")).string());
      EXPECT_EQ(ItemsOf(a), left);
      EXPECT_FALSE(Exists((root / "a/Y.pwi").string()));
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

// Runs the two ops at once, each in a child of its own (StartOp) stopping at its pause, lets both go
// once each stopped or ended, and reads their reports.
void RunAtOnce(const std::filesystem::path& folder, const std::vector<const Op*>& ops, const std::vector<int>& pauses,
               const ScratchDir& dir, std::vector<test::ChildReport>& reports) {
  const auto report = [&](std::size_t i) { return dir.Utf8File("report" + std::to_string(i)); };
  const auto statuses = test::RunChildrenAtOnce(ops.size(), [&](std::size_t i, int arrived[2], int go[2]) {
    return StartOp(folder, *ops[i], pauses[i], arrived, go, report(i));
  });
  for (std::size_t i = 0; i < ops.size(); ++i) {
    ASSERT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << statuses[i];
    reports.push_back(test::ParseChildReport(ReadFileBytes(report(i))));
    ASSERT_NE(reports.back().code, -1);
  }
}

// "trial N: pauses P, Q; A ARGS; B ARGS"
std::string TrialName(int trial, const std::vector<int>& pauses, const Op& a, const Op& b) {
  std::string shown = "trial " + std::to_string(trial) + ": pauses " + std::to_string(pauses[0]) + ", " +
                      std::to_string(pauses[1]) + "; " + a.project;
  for (const auto& arg : a.args) shown += " " + arg;
  shown += "; " + b.project;
  for (const auto& arg : b.args) shown += " " + arg;
  return shown;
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
    SCOPED_TRACE(TrialName(trial, pauses, aOp, bOp));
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

    std::vector<test::ChildReport> reports;
    ASSERT_NO_FATAL_FAILURE(RunAtOnce(folder, {&aOp, &bOp}, pauses, dir, reports));
    SCOPED_TRACE("A printed: " + reports[0].printed + "\nB printed: " + reports[1].printed);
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

// ---- Projects of other folders

// The record of the projects of other folders is checked when it is read: an entry whose project no
// longer names the file (C took the item out) keeps nothing, and the entries of a file leave it when
// the file goes (an empty record goes). A project the record lists that cannot be read (C's file is
// gone, which may be a volume that is away) is never taken for one that let the file go: A keeps the
// file, saying so. A record that cannot be used is never a reason to lose a file: A keeps it, saying
// why; the record stays as it was, and no project takes a file of that folder until the record is
// mended.
TEST(SharedItemFiles, TheRecordOfProjectsOfOtherFoldersIsCheckedWhenRead) {
  enum class After { CTookTheItemOut, CIsGone, Garbage, CutShort, ItsCrcDiffers, AFolder, ALink };
  enum class Kept { No, CannotBeRead, RecordCannotBeUsed };  // whether (and why) A's remove keeps X
  const struct {
    After after;
    Kept kept;
  } cases[] = {
      {After::CTookTheItemOut, Kept::No},
      {After::CIsGone, Kept::CannotBeRead},
      {After::Garbage, Kept::RecordCannotBeUsed},
      {After::CutShort, Kept::RecordCannotBeUsed},
      {After::ItsCrcDiffers, Kept::RecordCannotBeUsed},
      {After::AFolder, Kept::RecordCannotBeUsed},
      {After::ALink, Kept::RecordCannotBeUsed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.after));
    ScratchDir dir;
    const std::filesystem::path root = dir.Path();
    std::filesystem::create_directories(root / "c");
    const std::string a = (root / "a/A.pwp").string(), x = (root / "a/X.pwi").string();
    const std::string cFile = (root / "c/C.pwp").string(), record = (root / "a/.pwp.others").string();
    ASSERT_EQ(RunProject({"new", a, "X", "Z"}).code, 0);
    ASSERT_EQ(RunProject({"new", cFile}).code, 0);
    ASSERT_EQ(RunProject({"add-existing", cFile, x}).code, 0);
    const std::string written = ReadFileBytes(record);
    ASSERT_FALSE(written.empty());
    switch (c.after) {
      case After::CTookTheItemOut: ASSERT_EQ(RunProject({"remove", cFile, "X"}).code, 0); break;
      case After::CIsGone: std::filesystem::remove(cFile); break;
      case After::Garbage: WriteFileBytes(record, "junk"); break;
      case After::CutShort: WriteFileBytes(record, written.substr(0, written.size() - 1)); break;
      case After::ItsCrcDiffers: {
        std::string bytes = written;
        bytes[bytes.size() - 3] ^= 1;
        WriteFileBytes(record, bytes);
        break;
      }
      case After::AFolder:
        std::filesystem::remove(record);
        std::filesystem::create_directory(record);
        break;
      case After::ALink:
        std::filesystem::rename(record, (root / "c/elsewhere").string());
        std::filesystem::create_symlink("../c/elsewhere", record);
        break;
    }
    const bool folder = c.after == After::AFolder;
    const std::string recordBefore = folder ? std::string() : ReadFileBytes(record);
    const std::string xBefore = ReadFileBytes(x);
    const Result r = RunProject({"remove", a, "X", "--delete-files"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"Z\t" + (root / "a/Z.pwi").string()});
    if (c.kept == Kept::No) {
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(Exists(x));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(record))) << "an empty record stays";
      continue;
    }
    EXPECT_EQ(ReadFileBytes(x), xBefore);
    if (c.kept == Kept::CannotBeRead) {
      EXPECT_NE(r.err.find("Nothing proves that the project '" + cFile + "', which took the '" + x +
                           "' file, no longer names it: that project cannot be read now (No such file or "
                           "directory); it is kept."),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFileBytes(record), recordBefore);
      continue;
    }
    EXPECT_NE(r.err.find("Nothing proves that no project of another folder names the '" + x +
                         "' file: the record of "
                         "the projects of other folders that name files of its folder, '" +
                         record + "', cannot be used ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; it is kept."), std::string::npos) << r.err;
    if (!folder) EXPECT_EQ(ReadFileBytes(record), recordBefore);
    EXPECT_FALSE(ItemsOf(cFile)[0].starts_with("unloadable"));
    // No project of another folder takes a file of the folder while its record cannot be used.
    const std::string cItems = ReadFileBytes(cFile);
    const Result taken = RunProject({"add-existing", cFile, (root / "a/Z.pwi").string()});
    EXPECT_EQ(taken.code, 1) << taken.out;
    EXPECT_EQ(taken.out, "");
    EXPECT_NE(taken.err.find("cannot be taken: the record of the projects of other folders"), std::string::npos)
        << taken.err;
    EXPECT_EQ(ReadFileBytes(cFile), cItems);
    if (!folder) EXPECT_EQ(ReadFileBytes(record), recordBefore);
  }
}

// A project file that names one file twice (a hand-merged project: its second entry loads as an
// Unavailable node) keeps the file its saved self still names: a remove with its files, or a
// rename, of the item that holds it keeps the file and says so, and the project opens after it.
TEST(SharedItemFiles, AFileTheSavedProjectStillNamesIsKept) {
  const struct {
    std::vector<std::string> args;  // after the project file
    std::vector<std::string> left;  // the items' names after it
  } changes[] = {
      {{"remove", "X", "--delete-files"}, {"X", "Z"}},
      {{"rename", "X", "Y"}, {"X", "Y", "Z"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.args[0]);
    ScratchDir dir;
    const std::string a = dir.Utf8File("A.pwp"), x = dir.Utf8File("X.pwi");
    ASSERT_EQ(RunProject({"new", a, "X", "Z"}).code, 0);
    // A second entry of X.pwi, under a key of its own, after the others.
    std::string bytes = ReadFileBytes(a);
    const std::size_t begin = bytes.find("\t\t\t<Node name=\"item0000000000\">");
    const std::size_t close = bytes.find("\n\t\t\t</Node>", begin);  // the entry's own end, not its data's
    ASSERT_NE(close, std::string::npos) << bytes;
    const std::size_t end = bytes.find('\n', close + 1) + 1;
    std::string entry = bytes.substr(begin, end - begin);
    entry.replace(entry.find("item0000000000"), 14, "item0000000009");
    entry.replace(entry.find("name=\"index\" type=\"I\" value=\"0\""), 31, "name=\"index\" type=\"I\" value=\"9\"");
    const std::size_t key = entry.find("name=\"key\" type=\"S\" value=\"{") + 27;
    entry.replace(key, 38, "{11111111-2222-3333-4444-555555555555}");
    bytes.insert(end, entry);
    WriteFileBytes(a, bytes);
    const Result tree = RunProject({"tree", a});
    ASSERT_EQ(tree.code, 0) << tree.err;
    ASSERT_NE(tree.out.find("unavailable"), std::string::npos) << tree.out;
    const std::string xBefore = ReadFileBytes(x);
    std::vector<std::string> args{change.args[0], a};
    args.insert(args.end(), change.args.begin() + 1, change.args.end());
    const Result r = RunProject(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_NE(r.err.find("The '" + x + "' file is still named by the project '" + a +
                         "' (another of its entries); it is kept."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(x), xBefore);
    std::vector<std::string> left;
    for (const auto& item : change.left) left.push_back(item + "\t" + dir.Utf8File(item + ".pwi"));
    EXPECT_EQ(ItemsOf(a), left);
  }
}

// Seeded trials: A (in a/, items X and Z) renames or removes an item while C, in another folder,
// takes X with add-existing by one of the ways of naming it; each child stops at an atomic-writer
// step from the seed (or at its first wait for a lock the other holds) until both stopped there or
// ended. Whatever wins, C opens; when C's add was saved, C names X and X has the bytes it had when
// C's command ended; when it was refused, C is as it was. A opens too.
TEST(SharedItemFiles, RenamesAndRemovesNeverTakeAFileAProjectOfAnotherFolderTakesAtOnce) {
  constexpr int kTrials = test::Trials(36);
  std::mt19937 random(130);
  const std::vector<std::vector<std::string>> aOps{{"rename", "X", "Y"},
                                                   {"remove", "X", "--delete-files"},
                                                   {"folder", "remove", "Kept", "--delete-files"},
                                                   {"rename", "Z", "Y"}};
  int contended = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const Namer namer = kOtherFolders[random() % std::size(kOtherFolders)];
    const Op aOp{"a/A.pwp", aOps[random() % aOps.size()], {}};
    const std::vector<int> pauses{static_cast<int>(random() % 22) - 1, static_cast<int>(random() % 22) - 1};
    ScratchDir dir;
    const std::filesystem::path folder = dir.Path() / "F";
    std::filesystem::create_directories(folder / "a");
    ASSERT_EQ(RunProject({"new", (folder / "a/A.pwp").string(), "X", "Z"}).code, 0);
    ASSERT_EQ(RunProject({"folder", (folder / "a/A.pwp").string(), "add", "Kept"}).code, 0);
    ASSERT_EQ(RunProject({"folder", (folder / "a/A.pwp").string(), "ref", "Kept", "X"}).code, 0);
    const auto [cName, given] = MakeTaker(folder, namer);
    ASSERT_EQ(RunProject({"new", (folder / cName).string()}).code, 0);
    const Op cOp{cName, {"add-existing", given}, {cName, "a/X.pwi"}};
    SCOPED_TRACE(TrialName(trial, pauses, aOp, cOp) + " (" + NamerName(namer) + ")");
    const auto cBefore = Snapshot(folder, {cName});
    std::vector<test::ChildReport> reports;
    ASSERT_NO_FATAL_FAILURE(RunAtOnce(folder, {&aOp, &cOp}, pauses, dir, reports));
    SCOPED_TRACE("A printed: " + reports[0].printed + "\nC printed: " + reports[1].printed);
    const test::ChildReport& c = reports[1];
    const auto cItems = ItemsOf((folder / cName).string());
    EXPECT_TRUE(cItems.empty() || !cItems[0].starts_with("unloadable")) << cItems[0];
    if (c.code == 0) {
      EXPECT_EQ(Snapshot(folder, cOp.files), c.files);
      for (const auto& [name, bytes] : c.files) EXPECT_NE(bytes, "(gone)") << name;
      EXPECT_EQ(cItems.size(), 1u);
    } else {
      EXPECT_EQ(c.code, 1);
      EXPECT_EQ(Snapshot(folder, {cName}), cBefore);
    }
    const auto aItems = ItemsOf((folder / "a/A.pwp").string());
    EXPECT_FALSE(aItems.empty() || aItems[0].starts_with("unloadable")) << aItems[0];
    contended += c.code != 0 || reports[0].code != 0 || reports[0].printed.find("it is kept") != std::string::npos;
  }
  EXPECT_GT(contended, kTrials / 4) << "the trials met too rarely";
}

}  // namespace
}  // namespace pw::host::shared_item_files
