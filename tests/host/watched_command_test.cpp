// The watch the input-file tests run their commands under (tests/support/watched_command.h): it
// stops a command that is shown to wait on a watched FIFO without end or to read an endless device
// itself, says why, and lets every other command run to its end, whatever it holds open and
// however long it waits. A row whose command must wait while the watch looks waits on a gate the
// test holds (a FIFO of its own, open at both ends): the test opens it once the watch has seen
// the command wait where the row needs it to, at several looks, so what the watch sees decides
// each row, never the time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tests/support/watched_command.h"

namespace pw::test {
namespace {

// Looks that must have seen a row's command wait before its gate opens.
constexpr int kLooksBeforeGate = 3;

// A FIFO the test holds open for reading and writing: a command's `read x <{C}` waits on it until
// the test writes a line.
class Gate {
 public:
  explicit Gate(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Gate() {
    if (fd_ >= 0) ::close(fd_);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  bool Made() const { return fd_ >= 0; }
  void Open() { (void)!::write(fd_, "\n", 1); }

 private:
  int fd_ = -1;
};

// What a row's command is given: {F} the watched FIFO, {U} a FIFO that is not watched, {C} the
// gate, {B} a file of 600 MB, {R} a reader in Python that holds /dev/zero open while it reads {B}
// once, then waits at the gate.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values)
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

constexpr const char* kReader = R"(import os, sys
zero = open("/dev/zero", "rb")
big = os.open(sys.argv[1], os.O_RDONLY)
total = 0
while True:
    n = len(os.read(big, 1 << 20))
    if not n:
        break
    total += n
open(sys.argv[2]).read(1)
print("read", total)
)";

// A sparse file of 600 MB, in the memory file system where there is one: there its holes read as
// the zero page, without filling 600 MB of the page cache first as a disk's file system does.
struct BigFile {
  explicit BigFile(const ScratchDir& scratch) {
    std::string pattern = "/dev/shm/pw-test-big-XXXXXX";
    const int fd = std::filesystem::is_directory("/dev/shm") ? ::mkstemp(pattern.data()) : -1;
    if (fd >= 0) ::close(fd);
    path = fd >= 0 ? pattern : scratch.Utf8File("big");
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, std::uintmax_t{600} << 20);
  }
  ~BigFile() { ::unlink(path.c_str()); }
  std::string path;
};

struct Row {
  std::string command;
  std::vector<std::string> stuck;    // what the watch says when it stops it; empty: it ends by itself
  std::string said;                  // what it printed when it ends
  std::vector<std::string> waits{};  // lines a look must see, each, before the gate opens
  int gates = 0;                     // how often the gate opens
};

TEST(WatchedCommand, StopsOnlyACommandShownToWaitOnAWatchedFifoOrToReadAnEndlessDevice) {
  ScratchDir scratch;
  const std::string reader = scratch.Utf8File("reader.py");
  WriteFileBytes(reader, kReader);
  const BigFile bigFile(scratch);
  const std::string& big = bigFile.path;
  const std::string poll = "exec 3<>{F}; exec /usr/bin/python3 -I -c 'import select; ";
  const Row rows[] = {
      // Stopped: it waits on the watched FIFO, and nothing holds its other end.
      {"cat {F}", {"waits opening the FIFO {F} for reading, and no writer holds it"}, ""},
      {"echo reading > {F}", {"waits opening the FIFO {F} for writing, and no reader holds it"}, ""},
      {"exec 3<>{F}; read x <&3", {"waits for input from the FIFO {F} in read, and no writer holds it"}, ""},
      {poll + "p = select.poll(); p.register(3, select.POLLIN); p.poll()'",
       {"waits for input from the FIFO {F} in ", "poll, and no writer holds it"},
       ""},
      {poll + "select.select([3], [], [])'",
       {"waits for input from the FIFO {F} in ", "select", ", and no writer holds it"},
       ""},
      {poll + "e = select.epoll(); e.register(3, select.EPOLLIN); e.poll()'",
       {"waits for input from the FIFO {F} in epoll", ", and no writer holds it"},
       ""},
      // Stopped: it reads an endless device itself.
      {"cat /dev/zero > /dev/null", {"reads /dev/zero without end"}, ""},
      {"cat /dev/urandom > /dev/null", {"reads /dev/urandom without end"}, ""},
      {"cat /dev/full > /dev/null", {"reads /dev/full without end"}, ""},
      // Ends by itself: a writer feeds the watched FIFO, a line each time the gate opens.
      {"exec 3<>{F}; { for i in 1 2 3; do read x <&4; echo line $i; done; } 4<{C} >&3 3>&- & exec 3>&-; cat {F}; wait",
       {},
       "line 1\nline 2\nline 3\n",
       {"waits for input from the FIFO {F} in read"},
       3},
      // Ends by itself: it waits on a FIFO that is not watched until its writer comes.
      {"(read x <{C}; echo late > {U}) & cat {U}; wait", {}, "late\n", {"waits opening the FIFO {U} for reading"}, 1},
      // Ends by itself: it sleeps, and waits elsewhere, with the watched FIFO open.
      {"exec 3<>{F}; sleep 600 & s=$!; read x <{C}; kill -PIPE $s; wait $s; echo woke",
       {},
       "woke\n",
       {"waits for input from the FIFO {C} in read", "holds the FIFO {F}"},
       1},
      // Ends by itself: it holds /dev/zero open while it reads 600 MB of a file once, then waits.
      {"/usr/bin/python3 -I {R} {B} {C}",
       {},
       "read 629145600\n",
       {"waits for input from the FIFO {C} in read", "holds /dev/zero"},
       1},
      // Ends by itself: it works with the watched FIFO open, or just ends.
      {"exec 3<>{F}; i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done; echo counted $i", {}, "counted 20000\n"},
      {"echo fine", {}, "fine\n"},
  };
  struct Result {
    WatchedRun run;
    int gates = 0;
    std::string command, fifo;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<Result> results(std::size(rows));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < std::size(rows);) {
        const Row& row = rows[i];
        Result& result = results[i];
        const std::filesystem::path own = scratch.Path() / std::to_string(i);
        std::filesystem::create_directory(own);
        result.fifo = (own / "watched").string();
        const std::string unwatched = (own / "unwatched").string(), gatePath = (own / "gate").string();
        result.values = {{"{F}", result.fifo}, {"{U}", unwatched}, {"{C}", gatePath}, {"{B}", big}, {"{R}", reader}};
        if (::mkfifo(result.fifo.c_str(), 0600) != 0 || ::mkfifo(unwatched.c_str(), 0600) != 0) continue;
        Gate gate(gatePath);
        if (!gate.Made()) continue;
        result.command = Fill(row.command, result.values);
        int seen = 0;
        result.run = RunWatchedCommand(result.command, {result.fifo}, [&](const WatchLook& look) {
          if (result.gates >= row.gates) return;
          for (const std::string& wait : row.waits)
            if (look.seen.find(Fill(wait, result.values)) == std::string::npos) return;
          if (++seen < kLooksBeforeGate) return;
          seen = 0;
          ++result.gates;
          gate.Open();
        });
      }
    });
  for (auto& w : workers) w.join();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const Result& result = results[i];
    SCOPED_TRACE(row.command);
    ASSERT_FALSE(result.command.empty()) << "the row's FIFOs were not made";
    if (row.stuck.empty()) {
      EXPECT_EQ(result.run.stuck, "") << result.run.printed;
      EXPECT_EQ(result.run.code, 0) << result.run.printed;
      EXPECT_EQ(result.run.printed, row.said);
      EXPECT_EQ(result.gates, row.gates);
    } else {
      for (const std::string& part : row.stuck)
        EXPECT_NE(result.run.stuck.find(Fill(part, result.values)), std::string::npos) << result.run.stuck;
      EXPECT_EQ(result.run.code, -1);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(result.fifo));
  }
}

}  // namespace
}  // namespace pw::test
