// A command run under a watch on what its processes do, for the tests that give a command what it
// must refuse at once (a FIFO no writer ever opens, an endless device): the command is stopped,
// and the answer says why, as soon as one of its processes is shown
//   - waiting on one of the watched FIFOs without end: one of its threads is blocked opening it
//     (for reading while no process holds it for writing, or for writing while none holds it for
//     reading), or blocked waiting for its input (read, poll, select, epoll) while no process
//     holds it for writing. Every process's descriptors are looked at (/proc/*/fd), and what the
//     thread is blocked in is read from /proc/PID/task/TID/syscall. A holder that cannot write
//     does not count: the waiting process itself, and a process all of whose threads are blocked
//     on a watched FIFO too; a thread blocked opening it for the other end does (it is on its way);
//   - reading an endless device itself (/dev/zero, /dev/full, /dev/random, /dev/urandom): a
//     process that holds one open, and has read more than kSampleAfterBytes (of anything) since it
//     was first seen holding it, is stopped for an instant (SIGSTOP, its threads' system calls
//     read, SIGCONT) a few times at a look while it goes on reading (kSamplesPerLook, each after
//     it read on; after a look none of whose samples saw it read the device, at fewer and fewer
//     looks). Seen in a read of the device at kDeviceReadsSeen samples, it reads it without end.
//     What it reads from anything else never counts, however much: the kernel keeps no position
//     for these devices, and its count of bytes read is every read's.
// Anything else goes on: a FIFO that is not watched, a writer that feeds the watched one, a sleep
// or any other wait with the FIFO or a device open, a large file read beside an open device. How
// fast the machine is decides none of this: a look comes every kLookInterval, and what it sees
// decides. Only a command that does neither and never ends meets the last limit, far above any
// command's real time on a loaded machine under a sanitizer (kWatchLimit).
//
// After each look that stopped nothing, `afterLook` (when given) is told what the look saw, one
// line each: "process P waits opening the FIFO PATH for reading" (or "for writing"), "process P
// waits for input from the FIFO PATH in CALL" (any named FIFO, watched or not), "process P holds
// the FIFO PATH" (a watched one), "process P holds DEVICE" and "process P was seen reading
// DEVICE". A test of the watch lets its command go on once the watch has seen it wait where the
// test needs it to, never after some time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sanitizers.h"

extern char** environ;

namespace pw::test {

inline constexpr std::chrono::milliseconds kLookInterval{100};
inline constexpr std::uint64_t kSampleAfterBytes = std::uint64_t{16} << 20;
inline constexpr int kDeviceReadsSeen = 3;
inline constexpr int kSamplesPerLook = 2 * kDeviceReadsSeen;
inline constexpr std::chrono::seconds kWatchLimit{kUnderSanitizer ? 360 : 120};

struct WatchedRun {
  std::string printed;  // standard output and error together
  int code = -1;        // the exit code; -1 when it was stopped or did not exit normally
  std::string stuck;    // empty, or what the watch saw when it stopped the command
};

// What one look saw (the header's lines, each ending in a line feed); `number` counts from 1.
struct WatchLook {
  int number = 0;
  std::string seen;
};

namespace watch_detail {

// A small file of /proc (a stat line, a system call, an fdinfo), with plain calls: the watch
// looks often.
inline std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The fields of /proc/PID/stat after the command name (which may hold blanks and parentheses):
// [0] the state, [2] the process group, [19] the start time.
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

inline bool IsNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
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
    if (!IsNumber(pid)) continue;
    const auto fields = StatFields("/proc/" + pid + "/stat");
    if (fields.size() > 2 && fields[2] == std::to_string(group)) members.push_back(pid);
  }
  return members;
}

// A file as the kernel knows it: its device and inode, its type, and the device it is (a special
// file).
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  dev_t rdev = 0;
  bool Same(const FileId& o) const { return mode != 0 && dev == o.dev && ino == o.ino; }
};

inline FileId IdOf(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return {};
  return {s.st_dev, s.st_ino, s.st_mode, s.st_rdev};
}

// The endless device a file is ("" for none): the memory devices zero, full, random and urandom.
inline std::string EndlessDevice(const FileId& id) {
  if (!S_ISCHR(id.mode) || major(id.rdev) != 1) return "";
  switch (minor(id.rdev)) {
    case 5: return "/dev/zero";
    case 7: return "/dev/full";
    case 8: return "/dev/random";
    case 9: return "/dev/urandom";
    default: return "";
  }
}

// A descriptor of a process: what it names and how it was opened (O_ACCMODE).
struct Descriptor {
  std::string target;
  FileId id;
  int access = -1;
};

inline int AccessOf(const std::string& pid, const std::string& fd) {
  std::istringstream info(ReadText("/proc/" + pid + "/fdinfo/" + fd));
  for (std::string key; info >> key;) {
    std::string value;
    info >> value;
    if (key == "flags:") return static_cast<int>(std::strtol(value.c_str(), nullptr, 8) & O_ACCMODE);
  }
  return -1;
}

inline bool IsNamedFifo(const Descriptor& d) { return S_ISFIFO(d.id.mode) && d.target.rfind("pipe:", 0) != 0; }

// The system call a thread is blocked in (or was stopped at): its number and arguments; -1 for a
// thread that runs or is in none.
struct Syscall {
  long nr = -1;
  std::uint64_t args[6]{};
};

inline Syscall SyscallOf(const std::string& task) {
  Syscall call;
  const std::string text = ReadText(task + "/syscall");
  if (text.empty() || text.rfind("running", 0) == 0) return call;
  const char* at = text.c_str();
  char* end = nullptr;
  call.nr = std::strtol(at, &end, 10);
  for (int i = 0; i < 6 && call.nr >= 0 && end && *end; ++i) {
    at = end;
    call.args[i] = std::strtoull(at, &end, 16);
  }
  return call;
}

// Bytes of a process's memory (what a call's arguments point to).
inline std::string Memory(const std::string& pid, std::uint64_t address, std::size_t size) {
  std::string bytes(size, '\0');
  const int fd = ::open(("/proc/" + pid + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = ::pread(fd, bytes.data(), size, static_cast<off_t>(address));
  ::close(fd);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// The calls a thread waits for input in, and the descriptor among their arguments that is read.
inline const char* InputCallName(long nr) {
  switch (nr) {
    case SYS_read: return "read";
    case SYS_readv: return "readv";
    case SYS_pread64: return "pread64";
    case SYS_preadv: return "preadv";
    case SYS_preadv2: return "preadv2";
    case SYS_splice: return "splice";
    case SYS_copy_file_range: return "copy_file_range";
    case SYS_sendfile: return "sendfile";
    default: return nullptr;
  }
}
inline int InputDescriptor(const Syscall& call) {
  return static_cast<int>(call.nr == SYS_sendfile ? call.args[1] : call.args[0]);
}

enum class WaitKind { OpenRead, OpenWrite, Input };

// A thread blocked on a named FIFO.
struct FifoWait {
  std::string pid;
  std::string path;  // as the kernel names it
  FileId id;
  WaitKind kind = WaitKind::Input;
  std::string call;  // the call it waits for input in
};

// One process as a look sees it.
struct ProcessView {
  std::string pid;
  std::string start;  // its start time: a pid used again is another process
  std::map<int, Descriptor> fds;
  std::vector<std::string> tasks;
  std::vector<FifoWait> waits;  // at most one a thread
};

inline ProcessView ViewOf(const std::string& pid) {
  ProcessView view;
  view.pid = pid;
  const std::string proc = "/proc/" + pid;
  if (const auto fields = StatFields(proc + "/stat"); fields.size() > 19) view.start = fields[19];
  for (const std::string& fd : Entries(proc + "/fd")) {
    if (!IsNumber(fd)) continue;
    Descriptor d;
    d.target = LinkTarget(proc + "/fd/" + fd);
    d.id = IdOf(proc + "/fd/" + fd);
    view.fds[std::stoi(fd)] = d;
  }
  view.tasks = Entries(proc + "/task");
  return view;
}

// The FIFOs among a poll's, a select's or an epoll's descriptors that it waits to read.
inline std::vector<int> PolledForInput(const ProcessView& view, const Syscall& call) {
  std::vector<int> fds;
  switch (call.nr) {
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll: {
      const std::size_t count = std::min<std::uint64_t>(call.args[1], 1024);
      const std::string bytes = Memory(view.pid, call.args[0], count * sizeof(pollfd));
      for (std::size_t i = 0; i + sizeof(pollfd) <= bytes.size(); i += sizeof(pollfd)) {
        pollfd p{};
        std::memcpy(&p, bytes.data() + i, sizeof p);
        if (p.events & POLLIN) fds.push_back(p.fd);
      }
      break;
    }
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6: {
      if (call.args[1] == 0) break;
      const std::size_t count = std::min<std::uint64_t>(call.args[0], 4096);
      const std::string bits = Memory(view.pid, call.args[1], (count + 7) / 8);
      for (std::size_t fd = 0; fd < count && fd / 8 < bits.size(); ++fd)
        if (static_cast<unsigned char>(bits[fd / 8]) & (1u << (fd % 8))) fds.push_back(static_cast<int>(fd));
      break;
    }
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
    {
      std::istringstream info(ReadText("/proc/" + view.pid + "/fdinfo/" + std::to_string(call.args[0])));
      for (std::string line; std::getline(info, line);) {
        std::istringstream words(line);
        std::string key, eventsKey, events;
        int fd = -1;
        if (words >> key >> fd >> eventsKey >> events && key == "tfd:" &&
            (std::strtoul(events.c_str(), nullptr, 16) & EPOLLIN))
          fds.push_back(fd);
      }
      break;
    }
    default: break;
  }
  return fds;
}

inline const char* PollCallName(long nr) {
  switch (nr) {
#ifdef SYS_poll
    case SYS_poll: return "poll";
#endif
    case SYS_ppoll: return "ppoll";
#ifdef SYS_select
    case SYS_select: return "select";
#endif
    case SYS_pselect6: return "pselect6";
#ifdef SYS_epoll_wait
    case SYS_epoll_wait: return "epoll_wait";
#endif
    case SYS_epoll_pwait: return "epoll_pwait";
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2: return "epoll_pwait2";
#endif
    default: return nullptr;
  }
}

// The FIFO a thread blocked in an open names, with how it opens it; false for any other open.
inline bool OpenedFifo(const ProcessView& view, const Syscall& call, FifoWait& wait) {
  std::uint64_t dirfd = static_cast<std::uint64_t>(AT_FDCWD), path = 0, flags = 0;
  switch (call.nr) {
#ifdef SYS_open
    case SYS_open: path = call.args[0], flags = call.args[1]; break;
#endif
    case SYS_openat: dirfd = call.args[0], path = call.args[1], flags = call.args[2]; break;
#ifdef SYS_openat2
    case SYS_openat2: {
      dirfd = call.args[0], path = call.args[1];
      const std::string how = Memory(view.pid, call.args[2], sizeof flags);
      if (how.size() != sizeof flags) return false;
      std::memcpy(&flags, how.data(), sizeof flags);
      break;
    }
#endif
    default: return false;
  }
  if ((flags & O_NONBLOCK) || (flags & O_ACCMODE) == O_RDWR) return false;  // an open that does not wait
  std::string name = Memory(view.pid, path, 4096);
  name.resize(std::min(name.find('\0'), name.size()));
  if (name.empty()) return false;
  const std::string proc = "/proc/" + view.pid;
  const std::string full = name[0] == '/' ? name
                           : static_cast<int>(dirfd) == AT_FDCWD
                               ? proc + "/cwd/" + name
                               : proc + "/fd/" + std::to_string(static_cast<int>(dirfd)) + "/" + name;
  wait.id = IdOf(full);
  if (!S_ISFIFO(wait.id.mode)) return false;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(full, ec);
  wait.path = ec ? name : canonical.string();
  wait.kind = (flags & O_ACCMODE) == O_WRONLY ? WaitKind::OpenWrite : WaitKind::OpenRead;
  return true;
}

// What each thread of a process blocked on a named FIFO waits for.
inline void FindWaits(ProcessView& view) {
  const std::string proc = "/proc/" + view.pid;
  for (const std::string& task : view.tasks) {
    const auto fields = StatFields(proc + "/task/" + task + "/stat");
    if (fields.empty() || fields[0] != "S") continue;
    const Syscall call = SyscallOf(proc + "/task/" + task);
    if (call.nr < 0) continue;
    FifoWait wait;
    wait.pid = view.pid;
    bool found = false;
    auto onDescriptor = [&](int fd, const char* name) {
      const auto d = view.fds.find(fd);
      if (found || d == view.fds.end() || !IsNamedFifo(d->second)) return;
      wait.path = d->second.target, wait.id = d->second.id, wait.kind = WaitKind::Input, wait.call = name;
      found = true;
    };
    if (const char* name = InputCallName(call.nr)) onDescriptor(InputDescriptor(call), name);
    else if (const char* poll = PollCallName(call.nr))
      for (int fd : PolledForInput(view, call)) onDescriptor(fd, poll);
    else found = OpenedFifo(view, call, wait);
    if (found) view.waits.push_back(wait);
  }
}

inline std::string Describe(const FifoWait& w) {
  switch (w.kind) {
    case WaitKind::OpenRead: return "process " + w.pid + " waits opening the FIFO " + w.path + " for reading";
    case WaitKind::OpenWrite: return "process " + w.pid + " waits opening the FIFO " + w.path + " for writing";
    case WaitKind::Input: break;
  }
  return "process " + w.pid + " waits for input from the FIFO " + w.path + " in " + w.call;
}

// Whether a process other than the waiting one holds the FIFO open as `wanted` (O_WRONLY: for
// writing; O_RDONLY: for reading; O_RDWR holds it both ways). Every process of the machine is
// looked at; those in `cannot` (each of whose threads waits on a watched FIFO) do not count.
inline bool HeldByAnother(const FifoWait& wait, int wanted, const std::set<std::string>& cannot) {
  for (const std::string& pid : Entries("/proc")) {
    if (!IsNumber(pid) || pid == wait.pid || cannot.count(pid)) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    for (const std::string& fd : Entries(fds)) {
      if (LinkTarget(fds + "/" + fd) != wait.path || !IdOf(fds + "/" + fd).Same(wait.id)) continue;
      const int access = AccessOf(pid, fd);
      if (access == O_RDWR || access == wanted) return true;
    }
  }
  return false;
}

// The reads of an endless device that the watch follows in one process.
struct DeviceReader {
  std::string start;
  std::uint64_t firstRead = 0, lastRead = 0;
  int seen = 0;     // samples that saw it reading the device
  int skip = 0;     // looks to let pass before the next sample
  int backoff = 1;  // looks to let pass after the next look whose samples do not see it read the device
};

inline std::uint64_t BytesRead(const std::string& pid) {
  std::istringstream io(ReadText("/proc/" + pid + "/io"));
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return 0;
}

// Stops the process for an instant and answers the endless device one of its threads was reading
// then ("" for none, or when it did not stop: a thread that sleeps where no signal reaches it
// stops only when it wakes, and a sample that is not had now is had at a later look); `read` is
// set to its count of bytes read while it was stopped.
inline std::string SampleDeviceRead(const std::string& pid, std::uint64_t& read) {
  const std::string proc = "/proc/" + pid;
  const auto fields = StatFields(proc + "/stat");
  if (fields.empty()) return "";
  const pid_t process = std::stoi(pid);
  const bool stoppedAlready = fields[0] == "T" || fields[0] == "t";
  if (!stoppedAlready && ::kill(process, SIGSTOP) != 0) return "";
  bool stopped = false;
  for (int tries = 0; !stopped && tries < 2000; ++tries) {
    stopped = true;
    for (const std::string& task : Entries(proc + "/task")) {
      const auto state = StatFields(proc + "/task/" + task + "/stat");
      if (!state.empty() && state[0] != "T" && state[0] != "t" && state[0] != "Z" && state[0] != "X") stopped = false;
    }
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string device;
  for (const std::string& task : stopped ? Entries(proc + "/task") : std::vector<std::string>{}) {
    const Syscall call = SyscallOf(proc + "/task/" + task);
    if (call.nr < 0 || !InputCallName(call.nr)) continue;
    const std::string fd = proc + "/fd/" + std::to_string(InputDescriptor(call));
    if (const std::string d = EndlessDevice(IdOf(fd)); !d.empty()) device = LinkTarget(fd).empty() ? d : LinkTarget(fd);
  }
  read = BytesRead(pid);
  if (!stoppedAlready) ::kill(process, SIGCONT);
  return device;
}

// Whether the process reads on after a sample (its count of bytes read grows past `read`): what a
// next sample sees is then a read of its own, not the one the last sample saw.
inline bool ReadsOn(const std::string& pid, std::uint64_t read) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (BytesRead(pid) > read) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// One look at the command's processes: what stops the command ("" for nothing), and what the look
// saw (WatchLook's lines).
class Watch {
 public:
  explicit Watch(const std::vector<std::string>& fifos) {
    for (const std::string& fifo : fifos) watched_.push_back(IdOf(fifo));
  }

  std::string Look(pid_t group, std::string& seen) {
    std::vector<ProcessView> views;
    std::set<std::string> cannot;
    for (const std::string& pid : GroupMembers(group)) {
      ProcessView& view = views.emplace_back(ViewOf(pid));
      FindWaits(view);
      const auto waiting =
          std::count_if(view.waits.begin(), view.waits.end(), [&](const FifoWait& w) { return IsWatched(w.id); });
      if (!view.tasks.empty() && static_cast<std::size_t>(waiting) == view.tasks.size()) cannot.insert(pid);
    }
    std::map<std::string, DeviceReader> readers;
    for (const ProcessView& view : views) {
      std::set<std::string> held, devices;
      for (const auto& [fd, d] : view.fds) {
        if (IsWatched(d.id)) held.insert(d.target);
        if (const std::string device = EndlessDevice(d.id); !device.empty()) devices.insert(d.target);
      }
      for (const std::string& fifo : held) seen += "process " + view.pid + " holds the FIFO " + fifo + "\n";
      for (const std::string& device : devices) seen += "process " + view.pid + " holds " + device + "\n";
      for (const FifoWait& wait : view.waits) {
        seen += Describe(wait) + "\n";
        if (!IsWatched(wait.id)) continue;
        if (const std::string stuck = WaitsWithoutEnd(wait, views, cannot); !stuck.empty()) return stuck;
      }
      if (devices.empty()) continue;
      DeviceReader reader = readers_.count(view.pid) ? readers_[view.pid] : DeviceReader{};
      const std::uint64_t read = BytesRead(view.pid);
      if (reader.start != view.start) {
        reader = DeviceReader{};
        reader.start = view.start;
        reader.firstRead = reader.lastRead = read;
      }
      if (read > reader.lastRead && read - reader.firstRead > kSampleAfterBytes) {
        if (reader.skip > 0) {
          --reader.skip;
        } else {
          // A few samples, each after the process read on: a process that reads the device and
          // writes what it read is seen in one or the other.
          int found = 0;
          std::uint64_t at = read;
          for (int sample = 0; sample < kSamplesPerLook && (sample == 0 || ReadsOn(view.pid, at)); ++sample) {
            const std::string device = SampleDeviceRead(view.pid, at);
            if (device.empty()) continue;
            ++found;
            seen += "process " + view.pid + " was seen reading " + device + "\n";
            if (++reader.seen >= kDeviceReadsSeen)
              return "process " + view.pid + " reads " + device + " without end: seen reading it at " +
                     std::to_string(reader.seen) + " samples, " + std::to_string(at - reader.firstRead) +
                     " bytes read since it was first seen holding it";
          }
          reader.skip = found ? 0 : reader.backoff;
          reader.backoff = found ? 1 : std::min(reader.backoff * 2, 64);
        }
      }
      reader.lastRead = read;
      readers[view.pid] = reader;
    }
    readers_ = std::move(readers);
    return "";
  }

 private:
  bool IsWatched(const FileId& id) const {
    return std::any_of(watched_.begin(), watched_.end(), [&](const FileId& w) { return w.Same(id); });
  }

  // Why the wait on a watched FIFO has no end ("" while its other end is held, or on its way).
  static std::string WaitsWithoutEnd(const FifoWait& wait, const std::vector<ProcessView>& views,
                                     const std::set<std::string>& cannot) {
    const WaitKind partner = wait.kind == WaitKind::OpenWrite ? WaitKind::OpenRead : WaitKind::OpenWrite;
    for (const ProcessView& view : views)
      for (const FifoWait& other : view.waits)
        if (other.pid != wait.pid && other.kind == partner && other.id.Same(wait.id)) return "";
    if (wait.kind == WaitKind::OpenWrite)
      return HeldByAnother(wait, O_RDONLY, cannot) ? "" : Describe(wait) + ", and no reader holds it";
    return HeldByAnother(wait, O_WRONLY, cannot) ? "" : Describe(wait) + ", and no writer holds it";
  }

  std::vector<FileId> watched_;
  std::map<std::string, DeviceReader> readers_;
};

}  // namespace watch_detail

// Runs a shell command (in a process group of its own) under the watch; `fifos`: the FIFOs the
// test made, which no writer ever opens; `afterLook`: told what each look saw that stopped nothing.
inline WatchedRun RunWatchedCommand(const std::string& command, const std::vector<std::string>& fifos = {},
                                    const std::function<void(const WatchLook&)>& afterLook = {}) {
  WatchedRun run;
  watch_detail::Watch watch(fifos);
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
  bool exited = false, stopped = false;
  int status = 0, looks = 0;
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
    if (now < nextLook || !open) continue;
    nextLook = now + kLookInterval;
    WatchLook look{++looks, ""};
    run.stuck = watch.Look(pid, look.seen);
    if (run.stuck.empty() && now > limit)
      run.stuck = "it ran for more than " + std::to_string(kWatchLimit.count()) + " s";
    if (!run.stuck.empty()) {
      // Its group goes; what it printed so far is kept.
      ::kill(-pid, SIGKILL);
      stopped = true;
      break;
    }
    if (afterLook) afterLook(look);
  }
  ::close(out[0]);
  if (!exited) ::waitpid(pid, &status, 0);
  if (!stopped && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

}  // namespace pw::test
