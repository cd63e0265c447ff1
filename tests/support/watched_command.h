// A command run under a watch on what it does, for the tests that give a command what it must
// refuse at once (a FIFO no writer ever opens, an endless device): the command is stopped, and the
// answer says why, as soon as one of its processes is seen
//   - asleep opening a FIFO (the kernel's wait for the other end, which never comes), or asleep in
//     every thread with one of the watched FIFOs open and no CPU time spent since the last look
//     (waiting on it, by a read or a poll, without end);
//   - holding /dev/zero open after it has read more than kEndlessReadBytes (reading without end).
// How fast the machine is decides none of this: a look comes every kLookInterval, and what is seen
// decides. Only a command that does neither and never ends meets the last limit, which is far above
// any command's real time on a loaded machine under a sanitizer (kWatchLimit).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sanitizers.h"

extern char** environ;

namespace pw::test {

inline constexpr std::chrono::milliseconds kLookInterval{100};
inline constexpr std::uint64_t kEndlessReadBytes = std::uint64_t{512} << 20;
inline constexpr std::chrono::seconds kWatchLimit{kUnderSanitizer ? 360 : 120};

struct WatchedRun {
  std::string printed;  // standard output and error together
  int code = -1;        // the exit code; -1 when it was stopped or did not exit normally
  std::string stuck;    // empty, or what the watch saw when it stopped the command
};

namespace watch_detail {

// A small file of /proc (a stat line, a wait channel), with plain calls: the watch looks often.
inline std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The fields of /proc/PID/stat after the command name (which may hold blanks and parentheses):
// [0] the state, [2] the process group, [11] and [12] the user and system CPU ticks.
inline std::vector<std::string> StatFields(const std::string& path) {
  const std::string stat = ReadText(path);
  const auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

inline std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The processes of a process group.
inline std::vector<std::string> GroupMembers(pid_t group) {
  std::vector<std::string> members;
  for (const std::string& pid : Entries("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = StatFields("/proc/" + pid + "/stat");
    if (fields.size() > 2 && fields[2] == std::to_string(group)) members.push_back(pid);
  }
  return members;
}

// What the watch saw of one process that makes it stop the command ("" for nothing). `lastTicks`
// holds each process's CPU ticks at the look before, when it was asleep with a watched FIFO open.
inline std::string Stuck(const std::string& pid, const std::vector<std::string>& fifos,
                         std::map<std::string, std::uint64_t>& lastTicks) {
  const std::string proc = "/proc/" + pid;
  bool allAsleep = true;
  for (const std::string& task : Entries(proc + "/task")) {
    const std::string wchan = ReadText(proc + "/task/" + task + "/wchan");
    if (wchan == "wait_for_partner") return "process " + pid + " waits opening a FIFO for its other end";
    const auto fields = StatFields(proc + "/task/" + task + "/stat");
    if (fields.empty() || fields[0] != "S") allAsleep = false;
  }
  std::string fifoOpen;
  bool zeroOpen = false;
  for (const std::string& fd : Entries(proc + "/fd")) {
    const std::string target = LinkTarget(proc + "/fd/" + fd);
    for (const std::string& fifo : fifos)
      if (target == fifo) fifoOpen = fifo;
    zeroOpen = zeroOpen || target == "/dev/zero";
  }
  if (zeroOpen) {
    std::istringstream io(ReadText(proc + "/io"));
    for (std::string key; io >> key;) {
      std::uint64_t value = 0;
      io >> value;
      if (key == "rchar:" && value > kEndlessReadBytes)
        return "process " + pid + " holds /dev/zero open and has read " + std::to_string(value) + " bytes";
    }
  }
  const auto fields = StatFields(proc + "/stat");
  if (fifoOpen.empty() || !allAsleep || fields.size() < 13) {
    lastTicks.erase(pid);
    return "";
  }
  const std::uint64_t ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
  const auto last = lastTicks.find(pid);
  if (last != lastTicks.end() && last->second == ticks)
    return "process " + pid + " sleeps with the FIFO " + fifoOpen + " open, doing nothing";
  lastTicks[pid] = ticks;
  return "";
}

}  // namespace watch_detail

// Runs a shell command (in a process group of its own) under the watch; `fifos`: the FIFOs the
// test made, which no writer ever opens.
inline WatchedRun RunWatchedCommand(const std::string& command, const std::vector<std::string>& fifos = {}) {
  WatchedRun run;
  std::vector<std::string> watched;
  for (const std::string& fifo : fifos) {
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(fifo, ec);
    watched.push_back(ec ? fifo : canonical.string());
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.stuck = "no pipe for its output";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    run.stuck = "it did not start";
    return run;
  }
  const auto limit = std::chrono::steady_clock::now() + kWatchLimit;
  auto nextLook = std::chrono::steady_clock::now();
  std::map<std::string, std::uint64_t> lastTicks;
  bool exited = false, stopped = false;
  int status = 0;
  for (bool open = true; open;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kLookInterval.count())) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n > 0) run.printed.append(buffer, static_cast<std::size_t>(n));
      else open = n < 0 && errno == EINTR;
    }
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    // A command that prints much is looked at no more often than one that prints nothing.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook) continue;
    nextLook = now + kLookInterval;
    for (const std::string& member : watch_detail::GroupMembers(pid)) {
      run.stuck = watch_detail::Stuck(member, watched, lastTicks);
      if (!run.stuck.empty()) break;
    }
    if (run.stuck.empty() && now > limit)
      run.stuck = "it ran for more than " + std::to_string(kWatchLimit.count()) + " s";
    if (!run.stuck.empty()) {
      // Its group goes; what it printed so far is kept.
      ::kill(-pid, SIGKILL);
      stopped = true;
      break;
    }
  }
  ::close(out[0]);
  if (!exited) ::waitpid(pid, &status, 0);
  if (!stopped && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

}  // namespace pw::test
