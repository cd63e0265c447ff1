#include "platform/kernel/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

template <class Bytes>
Bytes ReadWhole(int folder, const std::string& path, int flags, std::uintmax_t maxBytes) {
  if (path.find('\0') != std::string::npos) Fail(EINVAL);  // the name would stand for another file
  Descriptor fd(::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags));
  if (fd.get() < 0) Fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode)) throw FileReadError("it is not a regular file");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > maxBytes) throw FileReadError("it is larger than " + std::to_string(maxBytes) + " bytes");
  Bytes bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) break;  // the file got shorter while it was read
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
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

}  // namespace pw
