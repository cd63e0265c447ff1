// RemoveCheckedFile removes a file only when the file it moved aside is the one the caller checked:
// another program's file renamed over the name between the check and the removal stays, byte for
// byte, under its name, also on a volume without hard links and without renames that never replace;
// a symbolic link is checked and removed as itself; nothing is left under an aside name but a file
// that could not go back, and TakeBackAsideFiles puts such a file back once its name is free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "tests/support/scratch_dir.h"

namespace pw {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

TFileIdentity IdentityOf(const std::string& path) {
  TFileIdentity id;
  EXPECT_TRUE(FileIdentityAt(path, id)) << path;
  return id;
}

// A volume without hard links and without renames that never replace, for a scope, when asked for.
struct ScopedVolume {
  explicit ScopedVolume(bool withoutLinks) {
    if (withoutLinks)
      SetVolumeCallHook([](TVolumeCall call) { return call == TVolumeCall::HardLink ? EPERM : EINVAL; });
  }
  ~ScopedVolume() { SetVolumeCallHook(nullptr); }
};

TEST(CheckedRemoval, RemovesOnlyTheFileThatWasChecked) {
  // What happens between the caller's check and the removal, and what the removal then does.
  enum class Meanwhile { Nothing, OtherRenamedOver, Removed, OtherReplacedItWhileAside };
  const struct {
    Meanwhile meanwhile;
    TCheckedRemoval expected;
    const char* left;  // the bytes under the name after it; "" when nothing is there
  } cases[] = {
      {Meanwhile::Nothing, TCheckedRemoval::Removed, ""},
      {Meanwhile::OtherRenamedOver, TCheckedRemoval::Kept, "theirs"},
      {Meanwhile::Removed, TCheckedRemoval::Missing, ""},
      {Meanwhile::OtherReplacedItWhileAside, TCheckedRemoval::Stranded, "newest"},
  };
  for (const bool linkFree : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.meanwhile)) + (linkFree ? " on a volume without links" : ""));
      const ScopedVolume volume(linkFree);
      test::ScratchDir dir;
      const std::string file = dir.Utf8File("X.pwi"), other = dir.Utf8File("other");
      WriteFileBytes(file, "mine");
      const TFileIdentity checked = IdentityOf(file);
      if (c.meanwhile == Meanwhile::OtherRenamedOver) {
        WriteFileBytes(other, "theirs");
        ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
      }
      if (c.meanwhile == Meanwhile::Removed) ASSERT_EQ(::unlink(file.c_str()), 0);
      TCheckedRemovalResult result;
      if (c.meanwhile == Meanwhile::OtherReplacedItWhileAside) {
        // The moved file is not the one, and while it is aside another program makes the name.
        result = RemoveCheckedFile(file, [&](int) {
          WriteFileBytes(file, "newest");
          return false;
        });
      } else {
        result = RemoveCheckedFile(file, checked);
      }
      EXPECT_EQ(result.what, c.expected);
      EXPECT_EQ(std::filesystem::exists(file) ? ReadFileBytes(file) : std::string(), c.left);
      std::vector<std::string> expected;
      if (*c.left) expected.push_back("X.pwi");
      if (c.expected == TCheckedRemoval::Stranded) {
        ASSERT_FALSE(result.aside.empty());
        EXPECT_EQ(ReadFileBytes(result.aside), "mine");
        expected.insert(expected.begin(), std::filesystem::path(result.aside).filename().string());
      }
      EXPECT_EQ(dir.Entries(), expected);
    }
}

// The one that was checked is the file, whatever was written into it since.
TEST(CheckedRemoval, TheCheckedFileGoesAlsoWhenItsContentChanged) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("X.pwi");
  WriteFileBytes(file, "mine");
  const TFileIdentity checked = IdentityOf(file);
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
  }
  EXPECT_EQ(RemoveCheckedFile(file, checked).what, TCheckedRemoval::Removed);
  EXPECT_TRUE(dir.Entries().empty());
}

// A symbolic link is the entry that is checked and removed, never the file it leads to.
TEST(CheckedRemoval, ALinkIsCheckedAndRemovedAsItself) {
  test::ScratchDir dir;
  const std::string target = dir.Utf8File("X.pwi"), link = dir.Utf8File("L.pwi");
  WriteFileBytes(target, "mine");
  ASSERT_EQ(::symlink("X.pwi", link.c_str()), 0);
  // Checked as the file it leads to, the link is not the one: it goes back.
  EXPECT_EQ(RemoveCheckedFile(link, IdentityOf(target)).what, TCheckedRemoval::Kept);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"L.pwi", "X.pwi"}));
  EXPECT_EQ(RemoveCheckedFile(link, IdentityOf(link)).what, TCheckedRemoval::Removed);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"X.pwi"});
  EXPECT_EQ(ReadFileBytes(target), "mine");
}

// A name is taken without replacing an entry there, also on a volume without hard links and without
// renames that never replace.
TEST(CheckedRemoval, AMoveWithoutReplacingNeverReplaces) {
  for (const bool linkFree : {false, true}) {
    SCOPED_TRACE(linkFree ? "on a volume without links" : "");
    const ScopedVolume volume(linkFree);
    test::ScratchDir dir;
    const std::string from = dir.Utf8File("from"), to = dir.Utf8File("to");
    WriteFileBytes(from, "moved");
    WriteFileBytes(to, "there");
    EXPECT_EQ(MoveWithoutReplacing(from, to), EEXIST);
    EXPECT_EQ(ReadFileBytes(to), "there");
    EXPECT_EQ(ReadFileBytes(from), "moved");
    ASSERT_EQ(::unlink(to.c_str()), 0);
    EXPECT_EQ(MoveWithoutReplacing(from, to), 0);
    EXPECT_EQ(ReadFileBytes(to), "moved");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"to"});
  }
}

TEST(CheckedRemoval, AsideNamesAreTold) {
  const struct {
    const char* name;
    const char* original;  // nullptr: no aside name
  } cases[] = {
      {".X.pwi.0123abcd.aside", "X.pwi"}, {".a.b.ffffffff.aside", "a.b"},    {"..00000000.aside", nullptr},
      {".X.pwi.0123ABCD.aside", nullptr}, {".X.pwi.0123abc.aside", nullptr}, {"X.pwi.0123abcd.aside", nullptr},
      {".X.pwi.0123abcd.tmp", nullptr},   {".0123abcd.aside", nullptr},      {".X.pwi.0123abcd.aside.lock", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original;
    EXPECT_EQ(IsCheckedRemovalAsideName(c.name, &original), c.original != nullptr);
    if (c.original) EXPECT_EQ(original, c.original);
  }
}

// What a removal left aside goes back under its name while the name is free; a taken name is never
// replaced (the file stays aside and is answered); a file whose name a removal under way holds (its
// update lock) is that removal's, neither moved nor answered; a name that only looks like an aside
// name is no business of it.
TEST(CheckedRemoval, FilesLeftAsideGoBackWhileTheirNamesAreFree) {
  test::ScratchDir dir;
  const std::string folder = dir.Path().string();
  WriteFileBytes(dir.Utf8File(".X.pwi.0123abcd.aside"), "x");
  WriteFileBytes(dir.Utf8File(".Y.pwi.89abcdef.aside"), "y aside");
  WriteFileBytes(dir.Utf8File("Y.pwi"), "y");
  WriteFileBytes(dir.Utf8File(".Z.pwi.0123ABCD.aside"), "z");
  WriteFileBytes(dir.Utf8File(".W.pwi.00000000.aside"), "w");
  std::vector<TAsideTakeBack> answer;
  {
    const TFileUpdateLock underWay(dir.Utf8File("W.pwi"));
    ASSERT_TRUE(underWay.Held());
    answer = TakeBackAsideFiles(folder);
  }
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].aside, dir.Utf8File(".X.pwi.0123abcd.aside"));
  EXPECT_EQ(answer[0].path, dir.Utf8File("X.pwi"));
  EXPECT_EQ(answer[0].error, 0);
  EXPECT_EQ(answer[1].aside, dir.Utf8File(".Y.pwi.89abcdef.aside"));
  EXPECT_EQ(answer[1].error, EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("X.pwi")), "x");
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("Y.pwi")), "y");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".W.pwi.00000000.aside", ".Y.pwi.89abcdef.aside",
                                                     ".Z.pwi.0123ABCD.aside", "X.pwi", "Y.pwi"}));
  // Once the removal under way let go, its leftover comes back too.
  answer = TakeBackAsideFiles(folder);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].path, dir.Utf8File("W.pwi"));
  EXPECT_EQ(answer[0].error, 0);
  EXPECT_EQ(ReadFileBytes(dir.Utf8File("W.pwi")), "w");
}

// A file left aside whose name's lock cannot be locked (a FIFO stands there) stays aside: with no
// turn nothing tells whether a removal of it is under way. It is answered with ENOLCK and the lock's
// fault.
TEST(CheckedRemoval, AFileWhoseLockNameCannotBeLockedStaysAside) {
  test::ScratchDir dir;
  WriteFileBytes(dir.Utf8File(".V.pwi.0123abcd.aside"), "v");
  ASSERT_EQ(::mkfifo(dir.Utf8File(".V.pwi.lock").c_str(), 0600), 0);
  const auto answer = TakeBackAsideFiles(dir.Path().string());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].error, ENOLCK);
  EXPECT_EQ(answer[0].why,
            "its lock file " + dir.Utf8File(".V.pwi.lock") + " cannot be used: it is not a regular file");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".V.pwi.0123abcd.aside", ".V.pwi.lock"}));
}

}  // namespace
}  // namespace pw
