// What a project command's removal of an item file leaves and says (a remove with its files, the old
// file of a rename, a folder's remove): a file it left under a hidden aside name is named with its
// folder (exit 1), and the project's next command takes it back under its name once that is free,
// also after a removal killed between its steps and on a volume without hard links and without
// renames that never replace; an item whose file is a symbolic link is removed as the link, nothing
// changed through it; a file that cannot be deleted is named with the reason; a folder the removal
// emptied goes and is named. Another program acts,
// and a process is stopped or killed, at the checked removal's own steps (its hook), never by time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "tests/support/project_runs.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host::item_file_removal {
namespace {

using namespace pw::test;
using Result = CapturedRun;

bool Exists(const std::string& file) { return std::filesystem::exists(std::filesystem::symlink_status(file)); }

// The checked removal's hook for a scope.
struct ScopedRemovalHook {
  explicit ScopedRemovalHook(TCheckedRemovalHook hook) { SetCheckedRemovalHook(std::move(hook)); }
  ~ScopedRemovalHook() { SetCheckedRemovalHook(nullptr); }
};

// A volume without hard links and without renames that never replace, for a scope.
struct ScopedVolumeWithoutLinks {
  ScopedVolumeWithoutLinks() {
    SetVolumeCallHook([](TVolumeCall call) { return call == TVolumeCall::HardLink ? EPERM : EINVAL; });
  }
  ~ScopedVolumeWithoutLinks() { SetVolumeCallHook(nullptr); }
};

// The aside names in the folder.
std::vector<std::string> AsideFiles(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.Entries())
    if (IsCheckedRemovalAsideName(name)) found.push_back(name);
  return found;
}

// What a command says of a file it took back.
std::string BackText(const std::string& aside, const std::string& path) {
  return "The file '" + aside + "' that a stopped command left aside is back under its name '" + path + "'.";
}

// Another program renames its file over `path`.
void RenameTheirsOver(const std::string& path, const std::string& bytes) {
  const std::string theirs = path + ".theirs";
  WriteFileBytes(theirs, bytes);
  ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0) << path;
}

// The commands that remove X.pwi of project A (items X and Z; its folder Kept refers to X).
struct Removal {
  std::vector<std::string> args;  // after the project file
  std::vector<std::string> left;  // A's items after it
};
const Removal kRemovals[] = {
    {{"remove", "X", "--delete-files"}, {"Z"}},
    {{"rename", "X", "Y"}, {"Y", "Z"}},
    {{"folder", "remove", "Kept", "--delete-files"}, {"Z"}},
};

std::vector<std::string> ArgsOf(const Removal& removal, const std::string& project) {
  std::vector<std::string> args{removal.args[0], project};
  args.insert(args.end(), removal.args.begin() + 1, removal.args.end());
  return args;
}

// Project A in a folder of its own: items X and Z, its folder Kept refers to X (Make()).
struct ProjectA {
  ScratchDir dir;
  const std::string a = dir.Utf8File("A.pwp"), x = dir.Utf8File("X.pwi");
  void Make() const {
    ASSERT_EQ(RunProject({"new", a, "X", "Z"}).code, 0);
    ASSERT_EQ(RunProject({"folder", a, "add", "Kept"}).code, 0);
    ASSERT_EQ(RunProject({"folder", a, "ref", "Kept", "X"}).code, 0);
  }
  // The removal run on A, `atStep` called at each step of the checked removal of X.pwi.
  Result Run(const Removal& removal, const std::function<void(TCheckedRemovalStep)>& atStep = {}) const {
    ScopedRemovalHook hook([&](TCheckedRemovalStep step, const std::string& path, const std::string&) {
      if (path == x && atStep) atStep(step);
    });
    return RunProject(ArgsOf(removal, a));
  }
  // The first removal run in a forked child that is killed (-9) when it reaches `stopAt`, with
  // `atStep` called at each step before that; fails when the child ended before its step.
  void KillRemovalAt(TCheckedRemovalStep stopAt, const std::function<void(TCheckedRemovalStep)>& atStep = {}) const {
    StopPipes pipes;
    ASSERT_TRUE(pipes.Open());
    const pid_t child = ::fork();
    if (child == 0) {
      pipes.ChildSide();
      Run(kRemovals[0], [&](TCheckedRemovalStep step) {
        if (atStep) atStep(step);
        if (step == stopAt) pipes.StopHere();
      });
      ::_exit(0);
    }
    pipes.TestSide();
    const bool arrived = pipes.Arrived();
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    pipes.Release();
    ASSERT_TRUE(arrived) << "the removal ended before its step";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
  }
  // The item lines of the items of these names, as ItemsOf gives them.
  std::vector<std::string> Lines(const std::vector<std::string>& names) const {
    std::vector<std::string> lines;
    for (const auto& name : names) lines.push_back(name + "\t" + dir.Utf8File(name + ".pwi"));
    return lines;
  }
};

// Another program renames its file over X.pwi just before the removal moves the name aside, and makes
// a new X.pwi just after: its first file cannot go back. It stays under its aside name, the command
// says which and where and exits 1 (the change itself is saved); the project's next command names it
// while the name is taken, and puts it back once the name is free.
TEST(ItemFileRemoval, AFileLeftAsideIsSaidWithItsFolderAndTakenBackOnceItsNameIsFree) {
  for (const auto& removal : kRemovals) {
    SCOPED_TRACE(removal.args[0]);
    const ProjectA p;
    ASSERT_NO_FATAL_FAILURE(p.Make());
    const Result r = p.Run(removal, [&](TCheckedRemovalStep step) {
      if (step == TCheckedRemovalStep::Move) RenameTheirsOver(p.x, "theirs");
      if (step == TCheckedRemovalStep::Check) EXPECT_TRUE(MakeFileOfAnotherProgram(p.x, "newest"));
    });
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    const auto aside = AsideFiles(p.dir);
    ASSERT_EQ(aside.size(), 1u);
    const std::string asidePath = p.dir.Utf8File(aside[0]);
    EXPECT_EQ(ReadFileBytes(asidePath), "theirs");
    EXPECT_EQ(ReadFileBytes(p.x), "newest");
    EXPECT_NE(r.err.find("The file that was at '" + p.x + "' is kept under the hidden name '" + aside[0] +
                         "' in the folder '" + p.dir.Path().string() +
                         "': it could not go back under its name (another file came under that name meanwhile)."),
              std::string::npos)
        << r.err;
    // The next command names it while the name is taken...
    const Result named = RunProject({"tree", p.a});
    EXPECT_EQ(named.code, 0) << named.err;
    EXPECT_NE(named.err.find("The file '" + asidePath + "' that a command left aside cannot go back under its name '" +
                             p.x + "' (a file of that name is there); it stays aside until the name is free."),
              std::string::npos)
        << named.err;
    EXPECT_EQ(AsideFiles(p.dir), aside);
    // ...and takes it back once the name is free.
    ASSERT_EQ(::unlink(p.x.c_str()), 0);
    const Result back = RunProject({"tree", p.a});
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_NE(back.err.find(BackText(asidePath, p.x)), std::string::npos) << back.err;
    EXPECT_EQ(ReadFileBytes(p.x), "theirs");
    EXPECT_TRUE(AsideFiles(p.dir).empty());
    EXPECT_EQ(ItemsOf(p.a), p.Lines(removal.left));
  }
}

// A removal killed (-9) between its steps leaves a file aside: after the move aside and at the
// removal, the item's own file; at the put-back, another program's file that was renamed over the
// name before the move. The project's next command, whichever (tree, add, a remove of another
// item), takes it back under its name and says so; nothing stays aside.
TEST(ItemFileRemoval, ARemovalKilledBetweenItsStepsLeavesNothingAsideForGood) {
  const struct {
    TCheckedRemovalStep step;
    bool theirs;  // another program's file was renamed over the name before the move
  } kills[] = {
      {TCheckedRemovalStep::Check, false},
      {TCheckedRemovalStep::Unlink, false},
      {TCheckedRemovalStep::PutBack, true},
  };
  const std::vector<std::vector<std::string>> nextCommands{{"tree"}, {"add", "W"}, {"remove", "Z"}};
  for (const auto& kill : kills)
    for (const auto& next : nextCommands) {
      SCOPED_TRACE("killed at step " + std::to_string(static_cast<int>(kill.step)) + ", then " + next[0]);
      const ProjectA p;
      ASSERT_NO_FATAL_FAILURE(p.Make());
      const std::string expected = kill.theirs ? "theirs" : ReadFileBytes(p.x);
      ASSERT_NO_FATAL_FAILURE(p.KillRemovalAt(kill.step, [&](TCheckedRemovalStep step) {
        if (step == TCheckedRemovalStep::Move && kill.theirs) RenameTheirsOver(p.x, "theirs");
      }));
      const auto aside = AsideFiles(p.dir);
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_FALSE(Exists(p.x));
      std::vector<std::string> args{next[0], p.a};
      args.insert(args.end(), next.begin() + 1, next.end());
      const Result r = RunProject(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(r.err.find(BackText(p.dir.Utf8File(aside[0]), p.x)), std::string::npos) << r.err;
      EXPECT_EQ(ReadFileBytes(p.x), expected);
      EXPECT_TRUE(AsideFiles(p.dir).empty());
      const auto items = ItemsOf(p.a);
      EXPECT_TRUE(items.empty() || !items[0].starts_with("unloadable")) << items[0];
    }
}

// Every command that opens a project takes back what a killed removal left aside before it reads the
// items, as the project commands do: a watch of the project, a checkpoint list, a script run with the
// project (pwhost run as a program). Each says so, and nothing stays aside.
TEST(ItemFileRemoval, EveryCommandThatOpensAProjectTakesBackWhatWasLeftAside) {
  // {P} stands for the project file, {S} for an empty script.
  const std::vector<std::vector<std::string>> openers{
      {"project", "watch", "{P}", "--seconds", "0"},
      {"checkpoint", "list", "{P}"},
      {"run", "{S}", "--project", "{P}"},
  };
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener[0] + " " + opener[1]);
    const ProjectA p;
    ASSERT_NO_FATAL_FAILURE(p.Make());
    const std::string script = p.dir.Utf8File("empty.js");
    WriteFileBytes(script, "");
    const std::string xBefore = ReadFileBytes(p.x);
    ASSERT_NO_FATAL_FAILURE(p.KillRemovalAt(TCheckedRemovalStep::Check));
    const auto aside = AsideFiles(p.dir);
    ASSERT_EQ(aside.size(), 1u);
    std::string command = "'" + HostDir() + "/pwhost'";
    for (const auto& arg : opener) command += " '" + (arg == "{P}" ? p.a : arg == "{S}" ? script : arg) + "'";
    int code = -1;
    const std::string printed = RunCommand(command, code);
    EXPECT_EQ(code, 0) << printed;
    EXPECT_NE(printed.find(BackText(p.dir.Utf8File(aside[0]), p.x)), std::string::npos) << printed;
    EXPECT_EQ(ReadFileBytes(p.x), xBefore);
    EXPECT_TRUE(AsideFiles(p.dir).empty());
  }
}

// On a volume without hard links and without renames that never replace (as a FAT volume or a FUSE
// pass-through is; the volume hook stands in for one), another program's file found at the name
// goes back under it, so nothing is left aside and the command says the file is kept; a file left
// aside because the name was taken goes back once the name is free; a taken name is never replaced.
TEST(ItemFileRemoval, APutBackWorksOnAVolumeWithoutLinks) {
  for (const auto& removal : kRemovals) {
    SCOPED_TRACE(removal.args[0]);
    const ProjectA p;
    ASSERT_NO_FATAL_FAILURE(p.Make());
    const ScopedVolumeWithoutLinks volume;
    const Result r = p.Run(removal, [&](TCheckedRemovalStep step) {
      if (step == TCheckedRemovalStep::Move) RenameTheirsOver(p.x, "theirs");
    });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_NE(r.err.find("The '" + p.x + "' file is another program's now"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(p.x), "theirs");
    EXPECT_TRUE(AsideFiles(p.dir).empty());

    // Aside while the name is taken (never replaced), back once it is free.
    {
      const ScopedRemovalHook hook([&](TCheckedRemovalStep step, const std::string&, const std::string&) {
        if (step == TCheckedRemovalStep::Move) RenameTheirsOver(p.x, "again");
        if (step == TCheckedRemovalStep::Check) EXPECT_TRUE(MakeFileOfAnotherProgram(p.x, "newest"));
      });
      EXPECT_EQ(RemoveCheckedFile(p.x, [](int) { return false; }).what, TCheckedRemoval::Stranded);
    }
    EXPECT_EQ(ReadFileBytes(p.x), "newest");
    const auto aside = AsideFiles(p.dir);
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_EQ(::unlink(p.x.c_str()), 0);
    const Result back = RunProject({"tree", p.a});
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_NE(back.err.find(BackText(p.dir.Utf8File(aside[0]), p.x)), std::string::npos) << back.err;
    EXPECT_EQ(ReadFileBytes(p.x), "again");
    EXPECT_TRUE(AsideFiles(p.dir).empty());
  }
}

// An item whose file is a symbolic link to a read-only file of a project of another folder: the link
// is the item's file. A remove with its files (of the item, of a folder that refers to it) removes
// the link and changes nothing through it: the file it led to keeps its bytes and its mode, and its
// project opens. The record of the link's taking in the other folder then keeps nothing: that
// project's own remove deletes its file.
TEST(ItemFileRemoval, AnItemWhoseFileIsALinkIsRemovedAsTheLinkItself) {
  const std::vector<std::vector<std::string>> removals{{"remove", "M", "--delete-files"},
                                                       {"folder", "remove", "Linked", "--delete-files"}};
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal[0]);
    ScratchDir dir;
    const std::filesystem::path root = dir.Path();
    std::filesystem::create_directories(root / "b");
    const std::string a = (root / "a/A.pwp").string(), x = (root / "a/X.pwi").string();
    const std::string b = (root / "b/B.pwp").string(), m = (root / "b/M.pwi").string();
    ASSERT_EQ(RunProject({"new", a, "X"}).code, 0);
    ASSERT_EQ(::chmod(x.c_str(), 0444), 0);
    std::filesystem::create_symlink("../a/X.pwi", m);
    ASSERT_EQ(RunProject({"new", b}).code, 0);
    ASSERT_EQ(RunProject({"add-existing", b, m}).code, 0);
    ASSERT_EQ(RunProject({"folder", b, "add", "Linked"}).code, 0);
    ASSERT_EQ(RunProject({"folder", b, "ref", "Linked", "M"}).code, 0);
    const std::string xBefore = ReadFileBytes(x);
    const auto aItems = ItemsOf(a);
    std::vector<std::string> args{removal[0], b};
    args.insert(args.end(), removal.begin() + 1, removal.end());
    const Result r = RunProject(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Exists(m));
    struct stat st {};
    ASSERT_EQ(::stat(x.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadFileBytes(x), xBefore);
    EXPECT_EQ(ItemsOf(a), aItems);
    EXPECT_EQ(ItemsOf(b), std::vector<std::string>{});
    const Result own = RunProject({"remove", a, "X", "--delete-files"});
    EXPECT_EQ(own.code, 0) << own.err;
    EXPECT_EQ(own.err, "");
    EXPECT_FALSE(Exists(x));
  }
}

// A remove with its files of an item whose file was all its folder held (a folder of the user's
// elsewhere, mode 700; a folder below the project's) takes the emptied folder too and says which; a
// folder that holds anything else stays, and nothing is said of it.
TEST(ItemFileRemoval, ARemovalThatEmptiesAFolderSaysItRemovedIt) {
  const struct {
    const char* folder;  // from the scratch folder
    bool alone;          // the item's file is all the folder holds
  } cases[] = {{"private", true}, {"a/sub", true}, {"shared", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ScratchDir dir;
    const std::filesystem::path folder = dir.Path() / c.folder;
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string a = dir.Utf8File("a/A.pwp"), x = (folder / "X.pwi").string();
    ASSERT_EQ(RunProject({"new", a, "Z"}).code, 0);
    ASSERT_EQ(RunProject({"item", x}).code, 0);
    if (!c.alone) WriteFileBytes((folder / "notes.txt").string(), "mine");
    ASSERT_EQ(RunProject({"add-existing", a, x}).code, 0);
    const Result r = RunProject({"remove", a, "X", "--delete-files"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_FALSE(Exists(x));
    const std::string said =
        "The folder '" + folder.string() + "' held nothing but the removed item's files; it is removed too.\n";
    EXPECT_EQ(r.err, c.alone ? said : "");
    EXPECT_EQ(Exists(folder.string()), !c.alone);
    EXPECT_EQ(ItemsOf(a), std::vector<std::string>{"Z\t" + dir.Utf8File("a/Z.pwi")});
  }
}

// The file system's immutable flag on a file, for a scope; Made() is false where this process may
// not set it (without the capability, or on a file system without the flag).
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::string& path) : path_(path) { made_ = Set(true); }
  ~ScopedImmutable() {
    if (made_) Set(false);
  }
  bool Made() const { return made_; }

 private:
  bool Set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string path_;
  bool made_ = false;
};

// A file that cannot be deleted (the immutable flag) stays, and the command names it with the reason
// and exits 1; the change itself is saved.
TEST(ItemFileRemoval, AFileThatCannotBeDeletedIsSaid) {
  for (const auto& removal : kRemovals) {
    SCOPED_TRACE(removal.args[0]);
    const ProjectA p;
    ASSERT_NO_FATAL_FAILURE(p.Make());
    const std::string xBefore = ReadFileBytes(p.x);
    Result r;
    {
      const ScopedImmutable immutable(p.x);
      if (!immutable.Made()) GTEST_SKIP() << "this process may not make a file immutable";
      r = p.Run(removal);
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "saved 0\n");
    EXPECT_NE(r.err.find("The '" + p.x + "' file could not be deleted (Operation not permitted); it is kept."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(p.x), xBefore);
    EXPECT_TRUE(AsideFiles(p.dir).empty());
    EXPECT_EQ(ItemsOf(p.a), p.Lines(removal.left));
  }
}

}  // namespace
}  // namespace pw::host::item_file_removal
