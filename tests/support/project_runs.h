// What the suites of project files shared between projects run and read: a `pwhost project`
// command in this process with its output captured, the item lines of a project's tree, a file
// another program makes only where the name is free, and the stand-ins of a forked process stopped
// between two steps (a pipe it reports on and one it waits on).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"

namespace pw::test {

// `pwhost project ARGS...` in this process.
inline CapturedRun RunProject(const std::vector<std::string>& args) {
  return CaptureRun([&](std::FILE* out, std::FILE* err) { return host::RunPwhostCommand("project", args, out, err); });
}

// The item lines of the project's tree, each "NAME<TAB>FILE", sorted; one "unloadable: ..." line
// when it does not open.
inline std::vector<std::string> ItemsOf(const std::string& project) {
  const CapturedRun r = RunProject({"tree", project});
  if (r.code != 0) return {"unloadable: " + r.err};
  std::vector<std::string> items;
  std::size_t start = r.out.find('\n') + 1;  // the project's own line first
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    if (line.find("\tfolder\t") != std::string::npos) continue;
    std::vector<std::string> fields;
    for (std::size_t at = 0, tab; at <= line.size(); at = tab + 1) {
      tab = line.find('\t', at);
      if (tab == std::string::npos) tab = line.size();
      fields.push_back(line.substr(at, tab - at));
    }
    fields[0].erase(0, fields[0].find_first_not_of(' '));
    items.push_back(fields[0] + "\t" + (fields.size() > 2 ? fields[2] : ""));
  }
  std::sort(items.begin(), items.end());
  return items;
}

// Makes a file of another program: only when the name is free (O_EXCL), as a program that never
// replaces a file does. False when the name was taken or the bytes did not go in.
inline bool MakeFileOfAnotherProgram(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return written;
}

// The two pipes between a test and a process it forks: the process writes a byte to `arrived` when
// it stops at a point, then waits until `go` is closed (or the test kills it there).
struct StopPipes {
  int arrived[2] = {-1, -1};
  int go[2] = {-1, -1};
  bool Open() { return ::pipe(arrived) == 0 && ::pipe(go) == 0; }
  // In the forked process: keeps its ends.
  void ChildSide() {
    ::close(arrived[0]);
    ::close(go[1]);
  }
  // In the forked process, at the point: tells the test and waits.
  void StopHere() const {
    char c = 1;
    if (::write(arrived[1], &c, 1) != 1) ::_exit(3);
    while (::read(go[0], &c, 1) > 0) {
    }
  }
  // In the test: keeps its ends.
  void TestSide() {
    ::close(arrived[1]);
    ::close(go[0]);
  }
  // In the test: whether the process stopped at its point (false: it ended first).
  bool Arrived() const {
    char c = 0;
    return ::read(arrived[0], &c, 1) == 1;
  }
  // In the test: lets the process go on, and closes what is left.
  void Release() {
    ::close(go[1]);
    ::close(arrived[0]);
  }
};

}  // namespace pw::test
