#include "bench/support/bench_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

extern char** environ;

namespace pw::bench {
namespace {

// A process of its own that removes `folder` once this program has ended, however it ended: it
// reads a pipe whose only writer is this process until its end, then removes the folder. The
// writer's descriptor is closed on exec, so no program this one starts (a first run's child, the
// browser) keeps it; the remover runs in a process group of its own, so the terminal's Ctrl+C or
// a kill of this program's group does not end it first. Answers the writer's descriptor (-1, and
// a line on the standard error, when the remover did not start).
int StartRemover(const std::string& folder) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "the remover of %s did not start: %s\n", folder.c_str(), std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"sh", "-c", "cat > /dev/null; exec rm -rf -- \"$0\"", folder.c_str(), nullptr};
  pid_t remover = 0;
  const int e = ::posix_spawn(&remover, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (e != 0) {
    std::fprintf(stderr, "the remover of %s did not start: %s\n", folder.c_str(), std::strerror(e));
    ::close(ends[1]);
    return -1;
  }
  return ends[1];
}

// The process's folder, removed when the program ends: at its normal end (main returned, or
// std::exit) by this object, on every other road (a signal, an abort) by its remover.
struct TProcessFolder {
  std::filesystem::path path;
  int remover = -1;
  TProcessFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pwbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::filesystem::filesystem_error("cannot make the benchmark's folder", pattern,
                                              std::error_code(errno, std::generic_category()));
    path = pattern;
    remover = StartRemover(pattern);
  }
  ~TProcessFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    if (remover >= 0) ::close(remover);
  }
};

}  // namespace

std::filesystem::path BenchFile(std::string_view name) {
  static const TProcessFolder folder;
  return folder.path / name;
}

}  // namespace pw::bench
