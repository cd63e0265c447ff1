// RemoveCheckedFile removes a file only when the file it moved aside is the one the caller checked:
// another program's file renamed over the name between the check and the removal stays, byte for
// byte, under its name; nothing is left under an aside name but a file that could not go back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.meanwhile));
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

}  // namespace
}  // namespace pw
