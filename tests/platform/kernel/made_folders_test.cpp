#include "platform/kernel/made_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// The folders a command made go again when it takes them back, deepest first, while they are
// empty: one that was there before, one that holds a file and one that Keep kept stay; a file where
// a folder goes is refused.
TEST(MadeFolders, TakesBackTheEmptyFoldersItMadeAndNothingElse) {
  test::ScratchDir dir;
  const fs::path top = dir.Path();
  fs::create_directories(top / "there");
  std::error_code ec;
  {
    TMadeFolders made;
    ASSERT_TRUE(made.Make((top / "there/a/b/c/").string(), ec)) << ec.message();
    EXPECT_TRUE(fs::is_directory(top / "there/a/b/c"));
    ASSERT_TRUE(made.Make((top / "there/a/d").string(), ec));
    std::ofstream(top / "there/a/d/kept") << "a file";
    made.TakeBack();
    EXPECT_FALSE(fs::exists(top / "there/a/b"));
    EXPECT_TRUE(fs::exists(top / "there/a/d/kept"));  // its folder holds a file, and so does a
    EXPECT_TRUE(fs::is_directory(top / "there"));     // there before
  }
  {
    TMadeFolders made;
    ASSERT_TRUE(made.Make((top / "x/y").string(), ec));
    made.Keep();
  }
  EXPECT_TRUE(fs::is_directory(top / "x/y"));
  {
    TMadeFolders made;  // taken back when it goes
    ASSERT_TRUE(made.Make((top / "p/q").string(), ec));
  }
  EXPECT_FALSE(fs::exists(top / "p"));
  std::ofstream(top / "file") << "x";
  TMadeFolders made;
  EXPECT_FALSE(made.Make((top / "file/below").string(), ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_TRUE(made.Make("", ec));
}

}  // namespace
}  // namespace pw
