#include "platform/kernel/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>

#include "tests/support/scratch_dir.h"

namespace pw {
namespace {

// A regular file is read whole; what is not one is refused at once (a FIFO without a writer
// never blocks the read), and so is a file past the size limit, before it is read.
TEST(RegularFile, ReadsRegularFilesAndRefusesTheRest) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("a.bin"), fifo = dir.Utf8File("pipe");
  std::ofstream(file, std::ios::binary) << std::string("ab\0c", 4);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadRegularTextFile(file), std::string("ab\0c", 4));
  EXPECT_EQ(ReadRegularFile(file, 4), (std::vector<std::uint8_t>{'a', 'b', 0, 'c'}));
  struct Case {
    std::string path;
    std::uintmax_t limit;
    const char* message;
  };
  const Case cases[] = {
      {fifo, UINTMAX_MAX, "it is not a regular file"},
      {dir.Utf8File(""), UINTMAX_MAX, "it is not a regular file"},
      {"/dev/null", UINTMAX_MAX, "it is not a regular file"},
      {file, 3, "it is larger than 3 bytes"},
      {dir.Utf8File("missing"), UINTMAX_MAX, "No such file or directory"},
      // A name cut at a NUL would stand for another file (here: the file itself).
      {file + std::string("\0x", 2), UINTMAX_MAX, "Invalid argument"},
  };
  for (const auto& c : cases) {
    try {
      ReadRegularFile(c.path, c.limit);
      ADD_FAILURE() << "read " << c.path;
    } catch (const FileReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.path;
    }
  }
}

// A UTF-8 text file is read without the one mark it may begin with: a mark elsewhere, a second
// mark and any other bytes stay; what is not a regular file is refused as above.
TEST(RegularFile, AUtf8FileLosesOnlyItsLeadingMark) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("a.txt");
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBFkey A\n", "key A\n"},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"\xEF\xBB", "\xEF\xBB"},
      {std::string("\xFF\xFEk\0", 4), std::string("\xFF\xFEk\0", 4)},
  };
  for (const auto& [bytes, text] : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(ReadRegularUtf8File(file), text) << bytes;
  }
  for (const std::string& path : {dir.Utf8File(""), std::string("/dev/null")}) {
    try {
      ReadRegularUtf8File(path);
      ADD_FAILURE() << "read " << path;
    } catch (const FileReadError& e) {
      EXPECT_EQ(std::string(e.what()), "it is not a regular file") << path;
    }
  }
}

}  // namespace
}  // namespace pw
