// A real volume of a few megabytes for a test, that no other process sees: a forked child leaves
// the test's mount namespace (unshare as the superuser, or in a user namespace of its own where the
// system gives one to a plain user), makes every mount private to it, mounts a tmpfs of the size
// asked for on a folder, runs the test's work there and hands back the text the work answers; the
// mount goes with the child. Where neither way is open the answer says why and the test skips.
// FillVolume fills such a volume to its last block, so that every write of a new byte there fails
// with "No space left on device", as on a full disk; TreeEntries and TreeChanges tell what a command
// changed there.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace pw::test {

struct PrivateVolumeRun {
  std::string skipped;  // why no private volume could be made; empty when the work ran
  std::string report;   // what the work answered
  bool ended = false;   // the child ended normally (the work did not crash)
};

namespace volume_detail {

inline bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Leaves the mount namespace: as the superuser, or in a user namespace of its own in which this
// user is the superuser. Empty, or why neither worked.
inline std::string LeaveMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return {};
  const std::string asRoot = std::strerror(errno);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return "no mount namespace of its own (as the superuser: " + asRoot +
           "; in a user namespace: " + std::strerror(errno) + ")";
  WriteText("/proc/self/setgroups", "deny");
  if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
    return std::string("the user namespace took no identity map: ") + std::strerror(errno);
  return {};
}

}  // namespace volume_detail

// Runs `work(folder)` in a forked child on a tmpfs of `bytes` mounted on `folder` (an empty folder
// that exists), in a mount namespace of the child's own.
inline PrivateVolumeRun RunOnPrivateVolume(const std::string& folder, std::size_t bytes,
                                           const std::function<std::string(const std::string& folder)>& work) {
  PrivateVolumeRun run;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    run.skipped = std::string("no child: ") + std::strerror(errno);
    ::close(pipe[0]);
    ::close(pipe[1]);
    return run;
  }
  if (child == 0) {
    ::close(pipe[0]);
    // The first byte says which: 'S' and the reason, or 'R' and the work's report.
    std::string answer;
    std::string why = volume_detail::LeaveMountNamespace();
    if (why.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      why = std::string("the mounts could not be made private: ") + std::strerror(errno);
    if (why.empty() &&
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + std::to_string(bytes)).c_str()) != 0)
      why = std::string("no tmpfs could be mounted: ") + std::strerror(errno);
    answer = why.empty() ? "R" + work(folder) : "S" + why;
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(pipe[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!answer.empty() && answer[0] == 'S') run.skipped = answer.substr(1);
  else if (!answer.empty()) run.report = answer.substr(1);
  return run;
}

// Fills the volume that holds `file` to its last block with that file: empty, or why it could not
// (the volume still has room afterwards).
inline std::string FillVolume(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot make ") + file + ": " + std::strerror(errno);
  const std::vector<char> block(1 << 20, 'f');
  for (std::size_t piece = block.size(); piece > 0; piece /= 2) {
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
  }
  ::close(fd);
  struct statvfs fs {};
  if (::statvfs(file.c_str(), &fs) != 0) return std::string("statvfs: ") + std::strerror(errno);
  if (fs.f_bavail != 0) return std::to_string(fs.f_bavail) + " blocks are still free";
  return {};
}

// Every entry below `top` by its path relative to it: "folder", "file " and its bytes, "link " and
// its target, or "other".
inline std::map<std::string, std::string> TreeEntries(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(top).string();
    const auto status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      entries[name] = "link " + fs::read_symlink(path, ec).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "folder";
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(path, std::ios::binary);
      entries[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      entries[name] = "other";
    }
  }
  return entries;
}

// What differs between two TreeEntries, an entry a line: "NAME is gone", "NAME changed", "NAME is
// new", "NAME is a new folder".
inline std::vector<std::pair<std::string, std::string>> TreeChanges(const std::map<std::string, std::string>& before,
                                                                   const std::map<std::string, std::string>& after) {
  std::vector<std::pair<std::string, std::string>> changes;
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end()) changes.emplace_back(name, "is gone");
    else if (now->second != what) changes.emplace_back(name, "changed");
  }
  for (const auto& [name, what] : after)
    if (!before.contains(name)) changes.emplace_back(name, what == "folder" ? "is a new folder" : "is new");
  return changes;
}

}  // namespace pw::test
