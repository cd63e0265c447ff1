#include "platform/kernel/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace pw {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(int error) { throw FileReadError(std::strerror(error)); }

[[noreturn]] void TooLarge(std::uintmax_t maxBytes) {
  throw FileReadError("it is larger than " + std::to_string(maxBytes) + " bytes");
}

[[noreturn]] void NoMemory(std::uintmax_t read) {
  throw FileReadError("there is not enough memory to read it (" + std::to_string(read) + " bytes read)");
}

// Sizes `bytes` to `size`: a size the system has no memory for is a refusal of the file, naming
// how much of it was read, never a bare failure of the allocator.
template <class Bytes>
void Resize(Bytes& bytes, std::uintmax_t size, std::uintmax_t read) {
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    NoMemory(read);
  } catch (const std::length_error&) {
    NoMemory(read);
  }
}

// Appends the rest of the file to `bytes` (which holds `done` bytes read, and may be larger): to
// its end, the size the file gave only sizing the first read, and no further than one byte past
// maxBytes (reading that byte tells the file passes it). The rest is read in pieces of a megabyte
// that are kept apart, neither cleared nor copied, until the file ends: only then are they joined,
// so a file that never ends costs no more than the pieces the system filled before the limit.
template <class Bytes>
void ReadToEnd(int fd, Bytes& bytes, std::size_t done, std::uintmax_t maxBytes) {
  constexpr std::size_t kPiece = 1 << 20;
  bytes.resize(done);
  std::vector<std::unique_ptr<char[]>> pieces;
  std::uintmax_t total = done;
  std::size_t last = 0;  // the bytes of the last piece
  for (;;) {
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uintmax_t>(kPiece, maxBytes == UINTMAX_MAX ? kPiece : maxBytes + 1 - total));
    if (room == 0) TooLarge(maxBytes);
    try {
      pieces.push_back(std::make_unique_for_overwrite<char[]>(room));
    } catch (const std::bad_alloc&) {
      NoMemory(total);
    }
    last = ReadUpTo(fd, pieces.back().get(), room);
    total += last;
    if (total > maxBytes) TooLarge(maxBytes);
    if (last < room) break;  // ReadUpTo fills its room unless the file ended
  }
  Resize(bytes, total, total);
  auto* at = reinterpret_cast<char*>(bytes.data()) + done;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t n = i + 1 < pieces.size() ? kPiece : last;
    std::memcpy(at, pieces[i].get(), n);
    at += n;
  }
}

template <class Bytes>
Bytes ReadWhole(int folder, const std::string& path, int flags, std::uintmax_t maxBytes) {
  if (path.find('\0') != std::string::npos) Fail(EINVAL);  // the name would stand for another file
  Descriptor fd(::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags));
  if (fd.get() < 0) Fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode)) throw FileReadError("it is not a regular file");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  CheckSizeLimit(size, maxBytes);
  Bytes bytes;
  // The size the file gave, and a byte more: a file that holds no more ends within the first read.
  Resize(bytes, size + 1, 0);
  const std::size_t done = ReadUpTo(fd.get(), bytes.data(), bytes.size());
  if (done > maxBytes) TooLarge(maxBytes);
  if (done == bytes.size()) ReadToEnd(fd.get(), bytes, done, maxBytes);
  else bytes.resize(done);
  CheckNotCutShort(fd.get(), size, bytes.size());
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadRegularFile(const std::string& path, std::uintmax_t maxBytes) {
  return ReadWhole<std::vector<std::uint8_t>>(AT_FDCWD, path, 0, maxBytes);
}

std::string ReadRegularTextFile(const std::string& path, std::uintmax_t maxBytes) {
  return ReadWhole<std::string>(AT_FDCWD, path, 0, maxBytes);
}

std::string ReadRegularUtf8File(const std::string& path, std::uintmax_t maxBytes) {
  std::string text = ReadRegularTextFile(path, maxBytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::vector<std::uint8_t> ReadRegularFileAt(int folder, const std::string& name, std::uintmax_t maxBytes) {
  return ReadWhole<std::vector<std::uint8_t>>(folder, name, O_NOFOLLOW, maxBytes);
}

// A large file is read a megabyte at a time (a call is cheap beside a megabyte's copy), so that a read of a file
// that is being cut sees the cut at the next piece.
namespace {

std::mutex gPieceHookLock;
TFilePieceHook gPieceHook;
std::atomic<bool> gPieceHooked{false};  // read first, so that a read without a hook takes no lock
TFileReadStandIn gStandIn;
std::atomic<bool> gStandingIn{false};

// One read of the system, or what the stand-in answers for it.
ssize_t ReadOnce(int fd, void* into, std::size_t room) {
  if (gStandingIn) {
    TFileReadStandIn standIn;
    {
      std::lock_guard guard(gPieceHookLock);
      standIn = gStandIn;
    }
    if (standIn)
      if (const auto count = standIn(fd, into, room)) return static_cast<ssize_t>(std::min(*count, room));
  }
  return ::read(fd, into, room);
}

}  // namespace

void SetFileReadStandIn(TFileReadStandIn standIn) {
  std::lock_guard guard(gPieceHookLock);
  gStandingIn = static_cast<bool>(standIn);
  gStandIn = std::move(standIn);
}

void SetFilePieceHook(TFilePieceHook hook) {
  std::lock_guard guard(gPieceHookLock);
  gPieceHooked = static_cast<bool>(hook);
  gPieceHook = std::move(hook);
}

std::size_t ReadUpTo(int fd, void* into, std::size_t room) {
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t done = 0;
  while (done < room) {
    if (gPieceHooked) {
      TFilePieceHook hook;
      {
        std::lock_guard guard(gPieceHookLock);
        hook = gPieceHook;
      }
      if (hook) hook(fd, done);
    }
    const ssize_t n = ReadOnce(fd, static_cast<char*>(into) + done, std::min(room - done, kPiece));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void ReadRest(int fd, std::string& bytes, std::uintmax_t maxBytes) {
  if (bytes.size() > maxBytes) TooLarge(maxBytes);
  ReadToEnd(fd, bytes, bytes.size(), maxBytes);
}

void CheckSizeLimit(std::uintmax_t size, std::uintmax_t maxBytes) {
  if (size > maxBytes) TooLarge(maxBytes);
}

void CheckNotCutShort(int fd, std::uintmax_t sizeAtOpen, std::uintmax_t read) {
  if (read >= sizeAtOpen) return;
  struct stat now {};
  if (::fstat(fd, &now) != 0) Fail(errno);
  if (static_cast<std::uintmax_t>(now.st_size) < sizeAtOpen) throw FileChangedError();
}

}  // namespace pw
