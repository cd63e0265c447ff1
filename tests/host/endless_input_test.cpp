// Every reader of a file a pwhost command is given, against a regular file that never ends (a file
// of a FUSE volume, a /proc-like file whose size says 0): each stops at its limit and the command
// refuses the file, naming it and the limit, never reading until memory runs out. The endless
// file is an empty regular file whose reads a stand-in answers with bytes without end
// (SetFileReadStandIn, the readers' read call); the stand-in counts what the reader takes, so a
// reader that reads past its limit is told by what it did, however fast the machine is. The
// commands run in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/recording_file.h"
#include "platform/kernel/regular_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"

namespace pw::host {
namespace {

namespace fs = std::filesystem;

// The limits the readers keep, as their messages say them.
const std::string kInputLimit = std::to_string(kMaxInputFileBytes);  // scripts, texts, options, projects
const std::string kPictureLimit = std::to_string((std::uintmax_t{1} << 30) + (1u << 20));
const std::string kPageLimit = std::to_string(std::uintmax_t{256} << 20);

// Stands in for the reads of one file (by its device and inode) for a scope: each read gives the
// room it is offered, as a file that never ends. What a reader takes past `stopAt` ends the file
// there (the reader went on past any limit it keeps) and is counted as read without end.
class EndlessFileStandIn {
 public:
  EndlessFileStandIn(const std::string& path, std::uintmax_t stopAt) : stopAt_(stopAt) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    SetFileReadStandIn([this](int fd, void*, std::size_t room) -> std::optional<std::size_t> {
      struct stat now {};
      if (::fstat(fd, &now) != 0 || now.st_dev != device_ || now.st_ino != inode_) return std::nullopt;
      if (given_ >= stopAt_) {
        pastLimit_ = true;
        return 0;
      }
      given_ += room;
      return room;  // the bytes the room holds: what the reader put there (zeros) is the content
    });
  }
  ~EndlessFileStandIn() { SetFileReadStandIn(nullptr); }
  EndlessFileStandIn(const EndlessFileStandIn&) = delete;
  EndlessFileStandIn& operator=(const EndlessFileStandIn&) = delete;

  std::uintmax_t Given() const { return given_; }
  bool PastLimit() const { return pastLimit_; }

 private:
  std::uintmax_t stopAt_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uintmax_t given_ = 0;
  bool pastLimit_ = false;
};

struct ReaderRow {
  std::vector<std::string> words;  // {F}: the endless file; {D}: the scratch folder
  std::string file;                // the endless file's name in {D}
  std::string limit;               // the limit the message names
  int code;
  std::string named = "";  // how the message names the file, when not by its path
  // The reader called as its command calls it, for a command that loads the module before it reads
  // its file (the module's helper libraries are beside pwhost, not beside this program).
  std::function<test::CapturedRun(const std::string& file)> call = nullptr;
};

test::CapturedRun ReadRecording(const std::string& file) {
  try {
    ReadRecordingFile(file);
    return {0, "", ""};
  } catch (const RecordingFileError& e) {
    return {1, "", std::string("pwhost record: ") + e.what()};
  }
}

std::string FillPaths(std::string text, const std::string& file, const std::string& dir) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{F}", file}, {"{D}", dir}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

TEST(EndlessInput, EveryReaderStopsAtItsLimitAndNamesTheFile) {
  test::ScratchDir scratch;
  const std::string dir = scratch.Path().string(), module = test::HostDir() + "/pwOpenApps2.so";
  const auto run = [&](const std::vector<std::string>& words) {
    return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhost(words, out, err, module); });
  };
  test::WriteFileBytes(dir + "/ok.txt", "ab\n");
  test::WriteFileBytes(dir + "/p.html", "<p>a page</p>");
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"editor", "render", dir + "/ok.txt", "--out", dir + "/g.png"},
           {"project", "new", dir + "/Q.pwp"},
           {"checkpoint", "add", dir + "/cmp/P.pwp", "comparison", "D", "--page", "Sys.Page", "--html",
            dir + "/p.html"},
       }) {
    const auto made = run(words);
    ASSERT_EQ(made.code, 0) << made.err;
  }
  fs::create_directories(dir + "/cmp/CheckpointData");
  const std::string link =
      "checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|"
      "CheckpointData/endless.html|D|";
  const ReaderRow rows[] = {
      {{"run", "{F}"}, "endless.js", kInputLimit, 3},
      {{"editor", "load", "{F}"}, "endless.txt", kInputLimit, 1},
      {{"editor", "query", "{F}", "EM_GETLINECOUNT"}, "endless.txt", kInputLimit, 1},
      {{"editor", "replay", "{D}/ok.txt", "--script", "{F}"}, "endless.txt", kInputLimit, 1},
      {{"ui", "sample", "--ui", "{F}"}, "endless.txt", kInputLimit, 2},
      {{"record", "{F}"}, "endless.json", kInputLimit, 1, "", ReadRecording},
      {{"options", "dump", "{F}"}, "endless.xml", kInputLimit, 1},
      {{"project", "tree", "{F}"}, "endless.pwp", kInputLimit, 1},
      {{"project", "item", "{F}"}, "endless.pwi", kInputLimit, 1},
      {{"project", "add-existing", "{D}/Q.pwp", "{F}"}, "endless.pwi", kInputLimit, 1},
      {{"project", "watch", "{F}", "--seconds", "0"}, "endless.pwi", kInputLimit, 1},
      {{"picture", "find", "{F}", "{D}/g.png"}, "endless.png", kPictureLimit, 1},
      {{"checkpoint", "add", "{D}/P.pwp", "comparison", "C", "--page", "Sys.Page", "--html", "{F}"},
       "endless.html",
       kPageLimit,
       1},
      {{"checkpoint", "update", "{D}/cmp/P.pwp", link},
       "cmp/CheckpointData/endless.html",
       kPageLimit,
       1,
       "\"CheckpointData/endless.html\""},
  };
  for (const ReaderRow& row : rows) {
    const std::string file = dir + "/" + row.file;
    std::vector<std::string> words;
    for (const auto& word : row.words) words.push_back(FillPaths(word, file, dir));
    SCOPED_TRACE(testing::PrintToString(words));
    test::WriteFileBytes(file, "");
    // Twice the reader's limit: one that gets there reads without end.
    EndlessFileStandIn endless(file, 2 * std::stoull(row.limit));
    const auto r = row.call ? row.call(file) : run(words);
    EXPECT_FALSE(endless.PastLimit()) << "read " << endless.Given() << " bytes and went on\n" << r.err;
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    EXPECT_NE(r.err.find(row.named.empty() ? file : row.named), std::string::npos) << "the file is named:\n" << r.err;
    EXPECT_NE(r.err.find("larger than " + row.limit + " bytes"), std::string::npos) << r.err;
    fs::remove(file);
  }
}

// A command whose reading of its file runs out of memory says so in words after the file's name,
// never as the bare name of the allocator's failure ("std::bad_alloc").
TEST(EndlessInput, NoMemoryForAFileIsSaidWithTheFile) {
  test::ScratchDir scratch;
  const std::string dir = scratch.Path().string(), module = test::HostDir() + "/pwOpenApps2.so";
  const struct {
    std::vector<std::string> words;
    std::string file;
  } rows[] = {
      {{"editor", "load", "{F}"}, "big.txt"},
      {{"run", "{F}"}, "big.js"},
      {{"options", "dump", "{F}"}, "big.xml"},
  };
  for (const auto& row : rows) {
    const std::string file = dir + "/" + row.file;
    std::vector<std::string> words;
    for (const auto& word : row.words) words.push_back(FillPaths(word, file, dir));
    SCOPED_TRACE(testing::PrintToString(words));
    test::WriteFileBytes(file, "some text\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    SetFileReadStandIn([&](int fd, void*, std::size_t) -> std::optional<std::size_t> {
      struct stat now {};
      if (::fstat(fd, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) throw std::bad_alloc();
      return std::nullopt;
    });
    const auto r = test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhost(words, out, err, module); });
    SetFileReadStandIn(nullptr);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace pw::host
