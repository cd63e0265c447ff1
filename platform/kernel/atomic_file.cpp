#include "platform/kernel/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// Small pieces are gathered in a buffer of up to this size; a piece of kDirectPiece or more goes
// to the file as it is (no copy, and no buffer of a whole file). The disk's write-back of what
// was written starts once kWriteBackPiece bytes wait for it, so a large file is on its way to
// the disk while the rest is made and the sync at the end waits for the last pieces only. A
// quarter of a megabyte: a 1 MB file is then on its way before its sync (every 1 MB left that
// file wholly to the sync: its save 10 % slower on a quiet disk); the 10 MB save is no slower
// for it on a quiet disk (on a busy one the starts of smaller requests have waited for the disk's
// queue).
constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kDirectPiece = 64 << 10;
constexpr std::int64_t kWriteBackPiece = 256 << 10;
// A file saved with TAtomicWrites::Behind that grows past kBehindFrom piece by piece is being
// made while it is written: its later pieces are written on a thread of the save's own, in
// buffers of kBufferSize, at most kBehindQueue of them waiting. (Below that size the thread's
// start and the hand-overs cost more than the overlap gains.)
constexpr std::int64_t kBehindFrom = 2 << 20;
constexpr std::size_t kBehindQueue = 2;
constexpr std::size_t kSuffixDigits = 8;

// Writes all of `bytes` to `fd`, adding what it wrote to `written`: the errno of a failed write,
// else 0.
int WriteAll(int fd, std::string_view bytes, std::int64_t& written) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
    written += w;
  }
  return 0;
}

// What is written so far goes to the disk while the rest is made, once kWriteBackPiece bytes wait,
// so that the sync at the end waits for the last pieces only. Only a start: the sync still makes
// the file durable, and a file system that cannot start it early loses nothing.
void StartWriteBack(int fd, std::int64_t written, std::int64_t& startedUpTo) {
  if (written - startedUpTo >= kWriteBackPiece) {
    ::sync_file_range(fd, startedUpTo, written - startedUpTo, SYNC_FILE_RANGE_WRITE);
    startedUpTo = written;
  }
}

std::mutex gHookLock;
TAtomicFileFailureHook gHook;
TAtomicFileCommitObserver gCommitObserver;
TFileIdentityHook gIdentityHook;
TVolumeCallHook gVolumeHook;
TCheckedRemovalHook gRemovalHook;

// Sets a hook under the hooks' lock.
template <class Hook>
void SetHook(Hook& slot, Hook hook) {
  std::lock_guard guard(gHookLock);
  slot = std::move(hook);
}

// A copy of a hook, taken under the hooks' lock and called outside it.
template <class Hook>
Hook HookNow(const Hook& slot) {
  std::lock_guard guard(gHookLock);
  return slot;
}

// The errno the failure hook gives `step` of a save of `target`; 0 lets it run.
int Injected(TAtomicFileStep step, const std::string& target) {
  const TAtomicFileFailureHook hook = HookNow(gHook);
  return hook ? hook(step, target) : 0;
}

[[noreturn]] void RaiseCreateError(const std::string& target, WideStringView reason, int error) {
  throw EFCreateError(u"Cannot create file \"" + Utf8ToWide(target) + u"\". " + WideString(reason),
                      static_cast<DWORD>(error));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The next random suffix of a temporary file's name. One generator serves the process, seeded
// once from the system's entropy (opening the system's source costs more than the rest of
// naming the file): the name only has to keep saves apart, and O_EXCL makes each one new.
unsigned NextSuffix() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return static_cast<unsigned>(generator());
}

// A hidden file beside `path`: the folder part of `path`, then "." + its name + `suffix`.
std::string HiddenSibling(const std::string& path, const std::string& suffix) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + suffix;
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + suffix;
}

// Removes the temporary files of saves of `target` that no running save holds (each save holds
// a lock on its own temporary file for as long as it lives); `own` is spared.
void RemoveStaleTemporaries(const std::string& target, const std::string& own) {
  const std::string folder = FolderOf(target);
  const std::string name = BaseOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = folder == "." && target.find('/') == std::string::npos ? "" : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsAtomicTemporaryName(entry->d_name, name)) continue;
    const std::string path = prefix + entry->d_name;
    if (path == own) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// The claims of new files that are alive, by target.
std::mutex gClaimLock;
std::vector<TNewFileClaim*> gClaims;

// The errno the volume hook gives the call; 0 lets it run.
int VolumeRefuses(TVolumeCall call) {
  const TVolumeCallHook hook = HookNow(gVolumeHook);
  return hook ? hook(call) : 0;
}

void RemovalStep(TCheckedRemovalStep step, const std::string& path, const std::string& aside) {
  if (const TCheckedRemovalHook hook = HookNow(gRemovalHook)) hook(step, path, aside);
}

// A rename of `from` to `to` that fails when an entry is at `to`: 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (const int refused = VolumeRefuses(TVolumeCall::RenameNoReplace)) return refused;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Whether an errno says that the volume lacks the call (rather than refusing this one).
bool Lacks(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Where the volume has neither a rename that never replaces nor hard links: `to` is made as a new
// empty file where no entry is (O_EXCL works on every volume), and the rename replaces only it.
int RenameOverOwnPlaceholder(const std::string& from, const std::string& to) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  ::close(fd);
  // Still the placeholder this call made: one that another program put over it meanwhile stays.
  const auto ours = [&] {
    struct stat now {};
    return known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino;
  };
  if (!ours()) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  if (ours()) ::unlink(to.c_str());
  return error;
}

// Moves `from` to `to`, a new random name that should be free: never over an entry that is there.
int MoveToFreeName(const std::string& from, const std::string& to) {
  const int renamed = RenameNoReplace(from, to);
  if (!Lacks(renamed)) return renamed;
  return RenameOverOwnPlaceholder(from, to);
}

constexpr std::string_view kAsideSuffix = ".aside";

}  // namespace

void SetVolumeCallHook(TVolumeCallHook hook) { SetHook(gVolumeHook, std::move(hook)); }

void SetCheckedRemovalHook(TCheckedRemovalHook hook) { SetHook(gRemovalHook, std::move(hook)); }

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  const int renamed = RenameNoReplace(from, to);
  if (!Lacks(renamed)) return renamed;
  int linked = VolumeRefuses(TVolumeCall::HardLink);
  if (linked == 0 && ::link(from.c_str(), to.c_str()) != 0) linked = errno;
  if (linked == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  // EPERM: the volume has no hard links (or the system refuses this one: a file of another owner).
  if (linked != EPERM && linked != EMLINK && !Lacks(linked)) return linked;
  return RenameOverOwnPlaceholder(from, to);
}

TNewFileClaim::TNewFileClaim(const std::string& path) : target_(ResolveSaveTarget(path)) {
  std::lock_guard guard(gClaimLock);
  gClaims.push_back(this);
}

TNewFileClaim::~TNewFileClaim() {
  std::lock_guard guard(gClaimLock);
  std::erase(gClaims, this);
}

bool TNewFileClaim::Made() const {
  std::lock_guard guard(gClaimLock);
  return made_;
}

TFileIdentity TNewFileClaim::MadeIdentity() const {
  std::lock_guard guard(gClaimLock);
  return identity_;
}

bool TNewFileClaim::HoldsMadeFile() const {
  TFileIdentity made;
  {
    std::lock_guard guard(gClaimLock);
    if (!made_) return false;
    made = identity_;
  }
  TFileIdentity now;
  return FileIdentityAt(target_, now) && now == made;
}

void SetAtomicFileFailureHook(TAtomicFileFailureHook hook) { SetHook(gHook, std::move(hook)); }

void SetAtomicFileCommitObserver(TAtomicFileCommitObserver observer) { SetHook(gCommitObserver, std::move(observer)); }

void SetFileIdentityHook(TFileIdentityHook hook) { SetHook(gIdentityHook, std::move(hook)); }

bool FileIdentityAt(const std::string& path, TFileIdentity& identity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_PATH);
  if (fd < 0) return false;
  const bool known = FileIdentityOf(fd, identity);
  ::close(fd);
  return known;
}

bool FileIdentityOf(int fd, TFileIdentity& identity) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx) != 0) return false;
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  TFileIdentity read;
  read.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  read.inode = sx.stx_ino;
  read.bornNs = (sx.stx_mask & STATX_BTIME) != 0 ? ns(sx.stx_btime) : 0;
  read.modifiedNs = ns(sx.stx_mtime);
  read.size = sx.stx_size;
  if (const TFileIdentityHook hook = HookNow(gIdentityHook)) hook(read);
  identity = read;
  return true;
}

bool IsAtomicTemporaryName(std::string_view name, std::string_view targetName) {
  // "." + target + "." + eight hex digits + ".tmp"
  const std::size_t size = 1 + targetName.size() + 1 + kSuffixDigits + 4;
  if (name.size() != size || name.front() != '.' || name.substr(1, targetName.size()) != targetName) return false;
  std::string_view rest = name.substr(1 + targetName.size());
  if (rest.front() != '.' || !rest.ends_with(".tmp")) return false;
  for (char c : rest.substr(1, kSuffixDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string ResolveSaveTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char resolved[PATH_MAX];
    if (::realpath(current.c_str(), resolved)) return resolved;
    // A dangling link: its target (relative to the link's folder) is the file to create.
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
    if (n <= 0) return current;
    const std::string text(link, static_cast<std::size_t>(n));
    current = text.front() == '/' ? text : FolderOf(current) + "/" + text;
  }
  return current;
}

namespace {

// CheckReplaceableTarget for a target that exists, with what stat answered for it.
void CheckReplaceableStat(const std::string& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) RaiseCreateError(target, u"It is not a regular file.", EINVAL);
  if (st.st_nlink > 1)
    RaiseCreateError(target,
                     u"It has " + IntToWide(static_cast<long long>(st.st_nlink)) +
                         u" hard links, and replacing it would leave the other names with the old content.",
                     EMLINK);
}

}  // namespace

void CheckReplaceableTarget(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) CheckReplaceableStat(target, st);
}

void CheckCreatableTarget(const std::string& target) {
  // An unnamed file in the folder tells whether a file may be made there, and leaves nothing.
  int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    if (::access(FolderOf(target).c_str(), W_OK | X_OK) == 0) return;
  }
  if (fd < 0) {
    const int error = errno;
    RaiseCreateError(target, SysErrorMessage(static_cast<DWORD>(error)), error);
  }
  ::close(fd);
}

TFileUpdateLock::TFileUpdateLock(const std::string& target) : lock_(HiddenSibling(ResolveSaveTarget(target), ".lock")) {
  Take(false, 0);
}

TFileUpdateLock::TFileUpdateLock(const std::string& target, std::uint64_t timeoutMs)
    : lock_(HiddenSibling(ResolveSaveTarget(target), ".lock")) {
  Take(true, timeoutMs);
}

void TFileUpdateLock::Take(bool bounded, std::uint64_t timeoutMs) {
  Clock& clock = CurrentClock();
  const std::uint64_t deadline = bounded ? clock.NowMs() + timeoutMs : 0;
  // The holder before may have removed the lock file as it let go while this one waited for the
  // lock on it; a lock on a file that no longer has the name holds nobody back, so the file is
  // opened and locked again until the lock is on the file of that name.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    int error = errno;
    // Another user's lock file: a lock needs no write access. (None there: the folder takes no
    // new file, and that is the reason.)
    if (fd_ < 0 && error == EACCES) {
      fd_ = ::open(lock_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0 && errno != ENOENT) error = errno;
    }
    if (fd_ < 0) {
      struct stat named;
      fault_ = ::lstat(lock_.c_str(), &named) == 0 && S_ISLNK(named.st_mode) ? "it is a symbolic link"
                                                                             : std::strerror(error);
      return;
    }
    struct stat locked;
    if (::fstat(fd_, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      fault_ = "it is not a regular file";
      break;
    }
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EWOULDBLOCK) {
      // Held by another: the failure hook hears of the wait before it starts.
      if (const int injected = Injected(TAtomicFileStep::Wait, lock_)) {
        fault_ = std::strerror(injected);
        break;
      }
    }
    if (result == 0) {
    } else if (!bounded) {
      while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
      }
    } else {
      // A bounded wait asks again each slice of the clock until its deadline.
      while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        const std::uint64_t now = clock.NowMs();
        if (now >= deadline) {
          ::close(fd_);
          fd_ = -1;
          timedOut_ = true;
          return;
        }
        std::this_thread::sleep_for(std::min(clock.RealSlice(deadline - now), std::chrono::milliseconds(10)));
      }
    }
    if (result != 0) {
      fault_ = std::strerror(errno);
      break;
    }
    struct stat named;
    if (::lstat(lock_.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) return;
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (fault_.empty()) fault_ = "the lock file kept being replaced";
}

TFileUpdateLock::~TFileUpdateLock() {
  if (fd_ < 0) return;
  // Removed while still held, so nothing is left beside the file; a writer that waits on this
  // file sees it gone and takes the lock on a new one.
  ::unlink(lock_.c_str());
  ::close(fd_);  // closing drops the lock
}

TAtomicFileWriter::TAtomicFileWriter(std::string target, TAtomicWrites writes)
    : target_(ResolveSaveTarget(target)), writes_(writes) {
  // A link that still leads to a link is a loop (or a chain past 40 links): refused, never
  // replaced by a file of its own.
  struct stat named;
  if (::lstat(target_.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
    RaiseCreateError(target, SysErrorMessage(static_cast<DWORD>(ELOOP)), ELOOP);
  // The copy of an existing file is readable by its owner alone until Commit gives it the
  // target's owner, group and permissions: the content of a private file is never exposed
  // on the way. A new file gets the permissions the process gives new files.
  struct stat existing;
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists) CheckReplaceableStat(target_, existing);
  const mode_t mode = exists ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", NextSuffix());
    temp_ = HiddenSibling(target_, "." + std::string(suffix) + ".tmp");
    if (const int injected = Injected(TAtomicFileStep::Create, target_)) Fail(injected);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // The lock on its own temporary file tells other saves that it is no stale one; a save that
    // found it unlocked in the moment between its making and its lock has removed it, and
    // another is made.
    struct stat st;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
      created_ = true;
      break;
    }
    ::close(fd_);
    fd_ = -1;
    errno = EEXIST;
  }
  if (fd_ < 0) Fail(errno);
  RemoveStaleTemporaries(target_, temp_);
}

// The writer thread: writes the buffers it is handed, in order, and starts their write-back.
// It stops at the first failed write, keeping its errno; the maker learns of it at its next
// hand-over or at the end.
class TAtomicFileWriter::Behind {
 public:
  Behind(int fd, std::int64_t written, std::int64_t startedUpTo)
      : fd_(fd), written_(written), startedUpTo_(startedUpTo), thread_([this] { Run(); }) {}
  ~Behind() { Stop(false); }
  Behind(const Behind&) = delete;
  Behind& operator=(const Behind&) = delete;

  // Hands a full buffer over (waiting while kBehindQueue wait) and gives back an empty one to
  // fill next; false when a write has failed.
  bool Hand(std::string& buffer) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return error_ != 0 || queue_.size() < kBehindQueue; });
    if (error_ != 0) return false;
    queue_.push_back(std::move(buffer));
    if (spare_.empty()) {
      buffer = std::string();
    } else {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    work_.notify_one();
    buffer.clear();
    buffer.reserve(kBufferSize);
    return true;
  }

  // Waits until what was handed over is written and the thread has ended: the errno of a failed
  // write or 0, with the bytes written and where the write-back started so far ends.
  int Finish(std::int64_t& written, std::int64_t& startedUpTo) {
    Stop(true);
    written = written_;
    startedUpTo = startedUpTo_;
    return error_;
  }

  // Ends the thread without writing what still waits.
  void Abandon() { Stop(false); }

 private:
  void Stop(bool drain) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (!drain) queue_.clear();
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::string piece = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // Off the lock: the descriptor and the counts are the thread's own while it runs.
      const int error = WriteAll(fd_, piece, written_);
      if (error == 0) StartWriteBack(fd_, written_, startedUpTo_);
      lock.lock();
      if (error != 0) {
        error_ = error;
        queue_.clear();
        room_.notify_one();
        return;
      }
      spare_.push_back(std::move(piece));
      room_.notify_one();
    }
  }

  const int fd_;
  std::int64_t written_, startedUpTo_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;  // last: it starts once the rest is made
};

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Discard() {
  if (behind_) {
    behind_->Abandon();  // no write of the thread's outlives the descriptor
    behind_.reset();
  }
  if (created_) ::unlink(temp_.c_str());
  created_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TAtomicFileWriter::Fail(int error) {
  Discard();
  throw EFCreateError(
      u"Cannot create file \"" + Utf8ToWide(target_) + u"\". " + SysErrorMessage(static_cast<DWORD>(error)),
      static_cast<DWORD>(error));
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) Fail(EBADF);
  if (behind_) {
    Gather(bytes);
    return;
  }
  if (bytes.size() >= kDirectPiece) {
    Flush();
    WriteOut(bytes);  // a large piece goes out as it is, without a copy into the buffer
  } else {
    if (buffer_.size() + bytes.size() > kBufferSize) Flush();
    buffer_.append(bytes);
  }
  StartWriteBack(fd_, written_, startedUpTo_);
  if (writes_ == TAtomicWrites::Behind && written_ >= kBehindFrom)
    behind_ = std::make_unique<Behind>(fd_, written_, startedUpTo_);
}

void TAtomicFileWriter::Gather(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kBufferSize - std::min(kBufferSize, buffer_.size()));
    buffer_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (buffer_.size() >= kBufferSize) HandOver();
  }
}

void TAtomicFileWriter::HandOver() {
  if (const int injected = Injected(TAtomicFileStep::Write, target_)) Fail(injected);
  if (!behind_->Hand(buffer_)) {
    FinishBehind();  // raises the write's failure
    Fail(EIO);
  }
}

void TAtomicFileWriter::FinishBehind() {
  const int error = behind_->Finish(written_, startedUpTo_);
  behind_.reset();
  if (error != 0) Fail(error);
}

void TAtomicFileWriter::Flush() {
  if (behind_) {
    if (!buffer_.empty()) HandOver();
    if (behind_) FinishBehind();
    return;
  }
  if (buffer_.empty()) return;
  WriteOut(buffer_);
  buffer_.clear();
}

void TAtomicFileWriter::WriteOut(std::string_view bytes) {
  if (const int injected = Injected(TAtomicFileStep::Write, target_)) Fail(injected);
  if (const int error = WriteAll(fd_, bytes, written_)) Fail(error);
}

void TAtomicFileWriter::Commit() {
  if (fd_ < 0) Fail(EBADF);
  Flush();
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    CheckReplaceableStat(target_, st);
    struct stat mine;
    if (::fstat(fd_, &mine) != 0) Fail(errno);
    int keep = Injected(TAtomicFileStep::Keep, target_);
    if (keep == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(fd_, st.st_uid, st.st_gid) != 0)
      keep = errno;
    if (keep != 0) {
      Discard();
      RaiseCreateError(target_,
                       u"Its owner and group cannot be kept (" + SysErrorMessage(static_cast<DWORD>(keep)) +
                           u"), so it is left as it was.",
                       keep);
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) Fail(errno);
  }
  if (const int injected = Injected(TAtomicFileStep::SyncFile, target_)) Fail(injected);
  if (::fsync(fd_) != 0) Fail(errno);
  // The temporary file stays locked (and so no stale one to other saves) until it has its name.
  const int locked = ::dup(fd_);
  int closed = Injected(TAtomicFileStep::Close, target_);
  if (closed == 0 && ::close(fd_) != 0) closed = errno;
  fd_ = locked;
  if (closed != 0) Fail(closed);
  const TAtomicFileCommitObserver observer = HookNow(gCommitObserver);
  // A new file that a claim names is made, never put over a file that came meanwhile.
  bool claimed = false, known = false;  // a claim that waits for the file; any claim of it
  {
    std::lock_guard guard(gClaimLock);
    for (const TNewFileClaim* c : gClaims)
      if (c->target_ == target_) {
        known = true;
        claimed = claimed || !c->made_;
      }
  }
  TFileIdentity identity;
  if ((observer || known) && !FileIdentityOf(fd_, identity)) Fail(errno);
  if (observer) {
    try {
      observer(target_, identity);
    } catch (const Exception& e) {
      Discard();
      RaiseCreateError(target_, e.Message(), EIO);
    }
  }
  int renamed = Injected(TAtomicFileStep::Rename, target_);
  if (renamed == 0) {
    if (claimed) renamed = MoveWithoutReplacing(temp_, target_);
    else if (::rename(temp_.c_str(), target_.c_str()) != 0) renamed = errno;
  }
  if (renamed == EEXIST && claimed) {
    Discard();
    RaiseCreateError(target_, u"Another program made a file of that name meanwhile; it is kept.", EEXIST);
  }
  if (renamed != 0) Fail(renamed);
  created_ = false;
  Discard();
  if (known) {
    // The claims follow the file their saves put in place.
    std::lock_guard guard(gClaimLock);
    for (TNewFileClaim* c : gClaims)
      if (c->target_ == target_ && (c->made_ || claimed)) {
        c->made_ = true;
        c->identity_ = identity;
      }
  }
  // The rename is durable once the folder that holds the name is on the disk.
  int synced = Injected(TAtomicFileStep::SyncFolder, target_);
  if (synced == 0) {
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      if (::fsync(folder) != 0 && errno != EINVAL) synced = errno;
      ::close(folder);
    }
  }
  if (synced != 0)
    RaiseCreateError(target_,
                     u"The new file is in place, but its folder could not be synced to the disk (" +
                         SysErrorMessage(static_cast<DWORD>(synced)) + u").",
                     synced);
}

bool SameFile(const TFileIdentity& a, const TFileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.bornNs == b.bornNs;
}

TCheckedRemovalResult RemoveCheckedFile(const std::string& path, const std::function<bool(int fd)>& isTheOne) {
  TCheckedRemovalResult result;
  std::string aside;
  RemovalStep(TCheckedRemovalStep::Move, path, aside);
  int moved = EEXIST;
  for (int attempt = 0; attempt < 100 && moved == EEXIST; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", NextSuffix());
    aside = HiddenSibling(path, "." + std::string(suffix) + std::string(kAsideSuffix));
    moved = MoveToFreeName(path, aside);
  }
  if (moved == ENOENT) return result;
  if (moved != 0) {
    result.what = TCheckedRemoval::Failed;
    result.error = moved;
    return result;
  }
  RemovalStep(TCheckedRemovalStep::Check, path, aside);
  // A path descriptor: a link is the entry itself, and nothing (a FIFO, a device) is opened.
  const int fd = ::open(aside.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const bool one = fd >= 0 && isTheOne(fd);
  if (fd >= 0) ::close(fd);
  if (one) {
    RemovalStep(TCheckedRemovalStep::Unlink, path, aside);
    if (::unlink(aside.c_str()) == 0) {
      result.what = TCheckedRemoval::Removed;
      return result;
    }
    result.error = errno;
  }
  // Not the one (or it would not go): back under its name, never over a file that came meanwhile.
  RemovalStep(TCheckedRemovalStep::PutBack, path, aside);
  const int back = MoveWithoutReplacing(aside, path);
  if (back == 0) {
    result.what = TCheckedRemoval::Kept;
    if (one) result.what = TCheckedRemoval::Failed;
    return result;
  }
  result.what = TCheckedRemoval::Stranded;
  result.aside = aside;
  result.error = back;
  return result;
}

TCheckedRemovalResult RemoveCheckedFile(const std::string& path, const TFileIdentity& checked) {
  return RemoveCheckedFile(path, [&](int fd) {
    TFileIdentity now;
    return FileIdentityOf(fd, now) && SameFile(now, checked);
  });
}

bool IsCheckedRemovalAsideName(std::string_view name, std::string* original) {
  // "." + NAME + "." + eight hex digits + ".aside", NAME not empty
  const std::size_t tail = 1 + kSuffixDigits + kAsideSuffix.size();
  if (name.size() < 1 + 1 + tail || name.front() != '.' || !name.ends_with(kAsideSuffix)) return false;
  const std::string_view rest = name.substr(name.size() - tail);
  if (rest.front() != '.') return false;
  for (char c : rest.substr(1, kSuffixDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  if (original) *original = std::string(name.substr(1, name.size() - 1 - tail));
  return true;
}

std::vector<TAsideTakeBack> TakeBackAsideFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> found;  // aside name, the name it had
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string original;
      if (IsCheckedRemovalAsideName(entry->d_name, &original) && original != "." && original != "..")
        found.emplace_back(entry->d_name, original);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<TAsideTakeBack> answer;
  for (const auto& [asideName, original] : found) {
    TAsideTakeBack back{prefix + asideName, prefix + original, 0, {}};
    // A removal under way holds the lock of the name it removes (of the file a link leads to, for
    // a link), which is one of these two: its file is its own to put back or remove.
    std::vector<std::string> names{back.path, back.aside};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ResolveSaveTarget(a) < ResolveSaveTarget(b); });
    std::vector<std::unique_ptr<TFileUpdateLock>> locks;
    bool busy = false;
    for (const auto& name : names) {
      locks.push_back(std::make_unique<TFileUpdateLock>(name, 0));
      const TFileUpdateLock& lock = *locks.back();
      busy = busy || lock.TimedOut();
      // A lock name that cannot be locked is no turn: the file stays aside, and that is said.
      if (!lock.TimedOut() && !lock.Held() && back.why.empty())
        back.why = "its lock file " + lock.LockFile() + " cannot be used: " + lock.Fault();
    }
    if (busy) continue;
    struct stat st {};
    if (::lstat(back.aside.c_str(), &st) != 0) continue;  // gone meanwhile
    back.error = back.why.empty() ? MoveWithoutReplacing(back.aside, back.path) : ENOLCK;
    answer.push_back(std::move(back));
  }
  return answer;
}

void WriteFileAtomically(const std::string& target, std::string_view bytes) {
  TAtomicFileWriter writer(target);
  writer.Write(bytes);
  writer.Commit();
}

void WriteFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes) {
  WriteFileAtomically(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string WriteFileAtomicallyOrReason(const std::string& target, std::span<const std::uint8_t> bytes) {
  try {
    WriteFileAtomically(target, bytes);
  } catch (const Exception& e) {
    return WideToUtf8(e.Message());
  }
  return {};
}

}  // namespace pw
