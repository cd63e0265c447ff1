#include "platform/kernel/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// The size a file gives is a hint: a /proc file (size 0) is read whole, up to the limit; a /sys
// file whose size says more than it holds and keeps it is read as it is; a link loop is refused
// with the system's reason.
TEST(RegularFile, TheSizeIsAHintAndTheFileIsReadToItsEnd) {
  const std::string status = ReadRegularTextFile("/proc/self/status");
  EXPECT_TRUE(status.starts_with("Name:")) << status;
  EXPECT_NE(status.find("\nPid:"), std::string::npos) << status;
  try {
    ReadRegularFile("/proc/self/status", 10);
    ADD_FAILURE() << "read past the limit";
  } catch (const FileReadError& e) {
    EXPECT_EQ(std::string(e.what()), "it is larger than 10 bytes");
  }
  const char* sys = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (struct stat st{}; ::stat(sys, &st) == 0 && st.st_size > 0) {
    const std::string text = ReadRegularTextFile(sys);
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), static_cast<std::size_t>(st.st_size));
  }
  test::ScratchDir dir;
  std::filesystem::create_symlink("loopB", dir.Path() / "loopA");
  std::filesystem::create_symlink("loopA", dir.Path() / "loopB");
  try {
    ReadRegularFile(dir.Utf8File("loopA"));
    ADD_FAILURE() << "read a link loop";
  } catch (const FileReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Too many levels of symbolic links");
  }
}

// A file cut after its size was taken is refused ("it changed while it was read") rather than read
// as what is left; one that grew is read to its end.
TEST(RegularFile, AFileCutShortIsRefusedAndOneThatGrewIsReadWhole) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("a.bin");
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "grown");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(1000, 'a');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    if (cut) ASSERT_EQ(::truncate(file.c_str(), 10), 0);
    else std::ofstream(file, std::ios::binary | std::ios::app) << std::string(5, 'b');
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    bytes.resize(ReadUpTo(fd, bytes.data(), bytes.size()));
    ReadRest(fd, bytes);
    if (cut) {
      EXPECT_EQ(bytes, std::string(10, 'a'));
      EXPECT_THROW(CheckNotCutShort(fd, static_cast<std::uintmax_t>(st.st_size), bytes.size()), FileChangedError);
    } else {
      EXPECT_EQ(bytes, std::string(1000, 'a') + "bbbbb");
      EXPECT_NO_THROW(CheckNotCutShort(fd, static_cast<std::uintmax_t>(st.st_size), bytes.size()));
    }
    ::close(fd);
  }
}

// A regular file that never ends (its size says 0, every read gives bytes: a stand-in for a file of
// a FUSE volume) is refused by every read at its limit, having read one byte past it at most; a file
// of many pieces that ends is read whole and in order; the default limit is the one of a file given
// to read.
TEST(RegularFile, AFileThatNeverEndsIsReadToTheLimitAndNoFurther) {
  test::ScratchDir dir;
  const std::string file = dir.Utf8File("endless");
  std::ofstream(file, std::ios::binary) << "";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  std::uintmax_t given = 0;
  std::uintmax_t ending = UINTMAX_MAX;  // where the file ends; UINTMAX_MAX: never
  SetFileReadStandIn([&](int fd, void* into, std::size_t room) -> std::optional<std::size_t> {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(room, ending - given));
    for (std::size_t i = 0; i < n; ++i) static_cast<char*>(into)[i] = static_cast<char>('a' + (given + i) % 26);
    given += n;
    return n;
  });
  struct Reset {
    ~Reset() { SetFileReadStandIn(nullptr); }
  } reset;
  const std::uintmax_t limit = (3 << 20) + 5;  // pieces of a megabyte and a few bytes
  const std::vector<std::pair<const char*, std::function<void()>>> readers = {
      {"ReadRegularFile", [&] { ReadRegularFile(file, limit); }},
      {"ReadRegularTextFile", [&] { ReadRegularTextFile(file, limit); }},
      {"ReadRegularUtf8File", [&] { ReadRegularUtf8File(file, limit); }},
      {"ReadRegularFileAt", [&] { ReadRegularFileAt(AT_FDCWD, file, limit); }},
      {"ReadRest", [&] {
         const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
         std::string bytes;
         struct Close {
           int fd;
           ~Close() { ::close(fd); }
         } close{fd};
         ReadRest(fd, bytes, limit);
       }}};
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    given = 0;
    try {
      read();
      ADD_FAILURE() << "read without end";
    } catch (const FileReadError& e) {
      EXPECT_EQ(std::string(e.what()), "it is larger than " + std::to_string(limit) + " bytes");
    }
    EXPECT_EQ(given, limit + 1);
  }
  for (const std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{1}, std::uintmax_t{1} << 20, limit}) {
    SCOPED_TRACE(size);
    given = 0;
    ending = size;
    const std::string bytes = ReadRegularTextFile(file, limit);
    ASSERT_EQ(bytes.size(), size);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != static_cast<char>('a' + i % 26)) FAIL() << "byte " << i;
  }
  EXPECT_EQ(kMaxInputFileBytes, std::uintmax_t{256} << 20);
}

}  // namespace
}  // namespace pw
