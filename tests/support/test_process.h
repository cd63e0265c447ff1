// Where the tests find the built programs and the sources, and how they run a program (in a
// shell, or a command function in this process with its output captured).
#pragma once

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The host folder (pwhost, the module, the helper libraries) and the source tree, as the build
// configured them (HostDir, SourceDir).
#include "tests/support/build_paths.h"

namespace pw::test {

// Runs a shell command; its standard output and error together, and its exit code (-1 when it
// could not run or did not exit normally).
inline std::string RunCommand(const std::string& command, int& exitCode) {
  std::string out;
  exitCode = -1;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  if (status != -1 && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  return out;
}

// The shell command that runs one test of this test program in a process of its own (`filter`: its
// full name). The part of a sharded run it may be in (GoogleTest's shard variables, which a suite
// run in parts has) is not passed on: the test runs whatever part this one is.
inline std::string SelfTestCommand(const std::string& filter) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string self(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
  return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_SHARD_STATUS_FILE '" + self +
         "' --gtest_filter=" + filter + " --gtest_brief=1";
}

// What a command run in this process printed, and its exit code.
struct CapturedRun {
  int code;
  std::string out, err;
};

// Runs `run(out, err)` (a command that prints to the two files and answers its exit code) with
// temporary files as its output and error, and collects what it printed.
template <class Run>
CapturedRun CaptureRun(Run&& run) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CapturedRun r{std::forward<Run>(run)(out, err), {}, {}};
  for (auto [f, s] : {std::pair{out, &r.out}, {err, &r.err}}) {
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s->append(buf, n);
    std::fclose(f);
  }
  return r;
}

// What a forked child of a race trial reports to its parent: its exit code, what it printed and
// the bytes of the files it read as its command returned. `ChildReportText` writes it (fields
// joined by NUL, a text or a file's bytes after its size), `ParseChildReport` reads it back; an
// empty text (a child that died before it wrote) is the report of code -1.
struct ChildReport {
  int code = -1;
  std::string printed;
  std::map<std::string, std::string> files;
};

inline std::string ChildReportText(int code, const std::string& printed,
                                   const std::map<std::string, std::string>& files) {
  std::string text = std::to_string(code) + '\0' + std::to_string(printed.size()) + '\0' + printed;
  for (const auto& [name, bytes] : files) text += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
  return text;
}

inline ChildReport ParseChildReport(const std::string& text) {
  ChildReport report;
  std::size_t at = 0;
  const auto field = [&] {
    const std::size_t end = text.find('\0', at);
    std::string f = text.substr(at, end - at);
    at = end + 1;
    return f;
  };
  if (text.empty()) return report;
  report.code = std::stoi(field());
  const std::size_t size = std::stoul(field());
  report.printed = text.substr(at, size);
  at += size;
  while (at < text.size()) {
    const std::string name = field();
    const std::size_t n = std::stoul(field());
    report.files[name] = text.substr(at, n);
    at += n;
  }
  return report;
}

// Runs the children of a race trial at once: `start(i, arrived, go)` forks child i and answers its
// pid (or -1); the child writes a byte to arrived[1] when it stops at its point and then reads `go`
// until the test closes it, or ends without stopping. Once every child stopped or ended, all go on.
// The answer is each child's wait status, in order (-1 for one that was not made or not waited for).
inline std::vector<int> RunChildrenAtOnce(std::size_t count,
                                          const std::function<pid_t(std::size_t i, int arrived[2], int go[2])>& start) {
  std::vector<int> statuses(count, -1);
  int go[2];
  if (::pipe(go) != 0) return statuses;
  std::vector<pid_t> pids;
  std::vector<int> arrivals;
  for (std::size_t i = 0; i < count; ++i) {
    int arrived[2];
    if (::pipe(arrived) != 0) break;
    pids.push_back(start(i, arrived, go));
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
  for (std::size_t i = 0; i < pids.size(); ++i)
    if (pids[i] > 0 && ::waitpid(pids[i], &statuses[i], 0) != pids[i]) statuses[i] = -1;
  return statuses;
}

}  // namespace pw::test
