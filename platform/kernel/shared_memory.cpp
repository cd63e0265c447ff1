/*
 * Maps named objects into memory and tells waiting processes when one changes. An flock on the
 * creator's descriptor marks an object as live: Create tests that lock to tell a living owner from
 * a leftover, and keeps its own descriptor open so the lock lasts until destruction. Open shares
 * the contents without touching the lock or the name. Read and Write share one bounds-checked
 * transfer loop, and the watch turns the resulting folder events into a single wake-up per wait.
 */
#include "platform/kernel/shared_memory.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/rtl/strings.h"

namespace pw {

// Different names can meet in one object: "Global\A/B" and "Global.A.B" both give "/Global.A.B".
std::string SharedMemorySystemName(std::u16string_view name) {
  constexpr std::u16string_view kGlobal = u"Global\\";
  std::u16string n;
  if (name.starts_with(kGlobal)) {
    n = u"Global.";
    name.remove_prefix(kGlobal.size());
  }
  for (char16_t c : name) n += (c == u'/' || c == u'\\') ? u'.' : c;
  return "/" + WideToUtf8(n);
}

namespace {

// Opens or makes the object; -1 with errno set when the system refuses.
int OpenExclusive(const std::string& name) { return shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600); }

}  // namespace

std::unique_ptr<TNamedSharedMemory> TNamedSharedMemory::Create(std::u16string_view name, std::size_t size,
                                                               Outcome* outcome, int* error) {
  const std::string system = SharedMemorySystemName(name);
  Outcome result = Outcome::Created;
  auto refuse = [&](int e) {
    if (outcome) *outcome = Outcome::Refused;
    if (error) *error = e;
    return nullptr;
  };
  int fd = OpenExclusive(system);
  if (fd < 0 && errno == EEXIST) {
    // Someone made it: stale when nobody holds its lock.
    const int other = shm_open(system.c_str(), O_RDWR, 0);
    if (other < 0) return refuse(errno);
    // An flock belongs to the open description, so a creator in this same process also makes this
    // fail. Closing the descriptor drops the lock if the test took it.
    const bool free = flock(other, LOCK_EX | LOCK_NB) == 0;
    close(other);
    if (!free) {
      if (outcome) *outcome = Outcome::ExistsLive;
      return nullptr;
    }
    shm_unlink(system.c_str());
    result = Outcome::ReplacedStale;
    // Still exclusive: if another creator takes the name after the unlink, this fails with EEXIST
    // and is reported as Refused.
    fd = OpenExclusive(system);
  }
  if (fd < 0) return refuse(errno);
  // Made but not usable: the object goes again.
  auto discard = [&] {
    // Saved first, since close and shm_unlink may overwrite errno.
    const int e = errno;
    close(fd);
    shm_unlink(system.c_str());
    return refuse(e);
  };
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return discard();
  // mmap rejects a length of 0, so an empty object has null data, which the destructor does not
  // unmap.
  void* data = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
  if (data == MAP_FAILED) return discard();
  if (outcome) *outcome = result;
  return std::unique_ptr<TNamedSharedMemory>(new TNamedSharedMemory(system, fd, data, size));
}

std::unique_ptr<TNamedSharedMemory> TNamedSharedMemory::Open(std::u16string_view name, std::size_t size, int* error) {
  const std::string system = SharedMemorySystemName(name);
  auto fail = [&](int e) {
    if (error) *error = e;
    return nullptr;
  };
  const int fd = shm_open(system.c_str(), O_RDWR, 0);
  if (fd < 0) return fail(errno);
  auto closeAndFail = [&](int e) {
    close(fd);
    return fail(e);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return closeAndFail(errno);
  // A larger object is accepted: asking for 100 bytes of a 4096-byte one maps just the first 100.
  if (static_cast<std::uint64_t>(st.st_size) < size) return closeAndFail(EINVAL);
  void* data = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : nullptr;
  if (data == MAP_FAILED) return closeAndFail(errno);
  // Not the owner, and no lock taken: an object that only openers still hold counts as stale to
  // Create.
  return std::unique_ptr<TNamedSharedMemory>(new TNamedSharedMemory(system, fd, data, size, false));
}

namespace {

// Moves the bytes at the offset through the descriptor (pread or pwrite), never past `size`; false
// when they do not fit, when the object ends first (cut short by another process) or the system
// refuses.
template <class Byte, class Io>
bool Transfer(Io io, int fd, std::size_t size, std::size_t offset, std::span<Byte> bytes) {
  // Subtracting avoids the overflow that offset + length could have. With size 16 and offset 12, 8
  // bytes are refused because only 4 remain.
  if (offset > size || bytes.size() > size - offset) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A call may move fewer bytes than asked, so each round resumes after those done.
    const ssize_t n = io(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool TNamedSharedMemory::Write(std::size_t offset, std::span<const std::uint8_t> bytes) {
  return Transfer(::pwrite, fd_, size_, offset, bytes);
}

bool TNamedSharedMemory::Read(std::size_t offset, std::span<std::uint8_t> bytes) const {
  return Transfer(::pread, fd_, size_, offset, bytes);
}

namespace {
// Where the system keeps the objects that shm_open makes.
constexpr char kSharedMemoryFolder[] = "/dev/shm";
}  // namespace

TSharedMemoryWatch::TSharedMemoryWatch() {
  // Non-blocking, because Wait reads until nothing is left and would otherwise hang there.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (inotify_add_watch(fd_, kSharedMemoryFolder, IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_TO) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

TSharedMemoryWatch::~TSharedMemoryWatch() {
  if (fd_ >= 0) close(fd_);
}

bool TSharedMemoryWatch::Wait(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline, so that retries after a signal do not lengthen the wait.
  const auto deadline = Clock::now() + timeout;
  if (fd_ < 0) {
    std::this_thread::sleep_until(deadline);  // nothing can be told: the time passes
    return false;
  }
  for (;;) {
    // Rounded up: 0.4 ms left polls for 1 ms instead of ending early. A passed deadline is clamped
    // to 0 below, as a negative timeout would make poll wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Drain what came together: one wake-up for all of it.
    alignas(inotify_event) char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
    return true;
  }
}

// The name goes while the lock is still held. In the other order, another creator could find the
// object stale and replace it, and this unlink would then remove the new one.
TNamedSharedMemory::~TNamedSharedMemory() {
  if (data_) munmap(data_, size_);
  if (owner_) shm_unlink(name_.c_str());
  close(fd_);  // releases the lock
}

}  // namespace pw
