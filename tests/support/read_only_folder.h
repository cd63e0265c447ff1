// A folder in which this process may make, rename and remove no entry, for a scope: as a plain
// user by its mode (0555); as the superuser, whom modes do not stop, by the file system's
// immutable attribute (taking it needs the capability to set it and a file system that keeps it).
// The files already in the folder stay writable. Made() is false when neither way works (the test
// then skips); the folder is given back as it was when the scope ends.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), 0555) == 0) {
        mode_ = st.st_mode & 07777;
        how_ = How::Mode;
      }
    } else if (SetImmutable(true)) {
      how_ = How::Immutable;
    }
  }
  ~ReadOnlyFolder() {
    if (how_ == How::Mode) ::chmod(path_.c_str(), mode_);
    else if (how_ == How::Immutable) SetImmutable(false);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Made() const { return how_ != How::None; }
  // How the system refuses a new entry in the folder ("Permission denied" by the mode,
  // "Operation not permitted" by the attribute).
  std::string Refusal() const { return std::strerror(how_ == How::Immutable ? EPERM : EACCES); }

 private:
  enum class How { None, Mode, Immutable };
  bool SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::string path_;
  How how_ = How::None;
  mode_t mode_ = 0;
};

}  // namespace pw::test
