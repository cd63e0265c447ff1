/*
 * Sends NUL-terminated messages over one socket and shares the reading between a background thread
 * and callers waiting for an answer. Whoever holds the reading role, tracked under roleMutex_,
 * alone touches buffer_, splitter_ and frames_, so these need no lock of their own. ServeReads
 * asks the thread for the role; GiveUpRole frees it for the thread's return, at once or after
 * handBack_. Close stops both directions before it closes the descriptors.
 */
#include "browser/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pw::browser {

Transport::Transport(int fd, std::size_t maxMessageBytes, FrameHandler onFrame, ClosedHandler onClosed,
                     std::chrono::microseconds handBack)
    : fd_(fd), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), onFrame_(std::move(onFrame)),
      onClosed_(std::move(onClosed)), handBack_(handBack), splitter_(maxMessageBytes), buffer_(1 << 16) {
  // The destructor does not run when a constructor throws, so fd_, owned from the start, is closed
  // here.
  if (wakeFd_ < 0) {
    close(fd_);
    throw std::runtime_error("The pipe to the browser could not be watched");
  }
  reader_ = std::thread([this] { ReadLoop(); });
}

Transport::~Transport() { Close(); }

bool Transport::Send(std::string_view message) {
  std::lock_guard lock(writeLock_);
  if (closing_.load()) return false;
  // The message and its NUL in one write: the engine sees the whole frame at once, not a message
  // that waits for its end.
  char terminator = '\0';
  iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {&terminator, 1}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = 2;
  while (header.msg_iovlen > 0) {
    const ssize_t n = sendmsg(fd_, &header, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A part written: the rest goes next.
    auto written = static_cast<std::size_t>(n);
    // With a 5-byte message and 3 bytes written, 2 bytes and the NUL remain; with 5 written, the
    // NUL alone.
    while (header.msg_iovlen > 0 && written >= header.msg_iov->iov_len) {
      written -= header.msg_iov->iov_len;
      ++header.msg_iov;
      --header.msg_iovlen;
    }
    if (header.msg_iovlen > 0) {
      header.msg_iov->iov_base = static_cast<char*>(header.msg_iov->iov_base) + written;
      header.msg_iov->iov_len -= written;
    }
  }
  return true;
}

// Must not be called from a handler: the thread running it holds the reading role, for whose
// release Close waits.
void Transport::Close() {
  std::lock_guard lock(closeLock_);
  if (closed_) return;
  closed_ = true;
  {
    std::lock_guard writer(writeLock_);
    closing_.store(true);
  }
  shutdown(fd_, SHUT_RDWR);
  {
    // Taking roleMutex_ after closing_ is set means a waiter has either seen the flag or is
    // already asleep when the notifications come, so it misses neither.
    std::lock_guard role(roleMutex_);
    KickLocked();
  }
  roleFree_.notify_all();
  readerWake_.notify_all();
  if (reader_.joinable()) reader_.join();
  {
    // A caller reading sees the end of the pipe and gives the role up.
    std::unique_lock role(roleMutex_);
    roleFree_.wait(role, [&] { return !roleHeld_; });
    close(wakeFd_);
    wakeFd_ = -1;
  }
  close(fd_);
  fd_ = -1;
}

void Transport::KickLocked() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

void Transport::Kick() {
  std::lock_guard lock(roleMutex_);
  KickLocked();
}

void Transport::WakeReader() {
  {
    std::lock_guard lock(roleMutex_);
    if (roleHeld_ || readerWanted_) return;
    readerWanted_ = true;
  }
  readerWake_.notify_all();
}

// For the holder of the role. False means the pipe ended or failed; a timeout, a signal or a kick
// alone gives true without a frame, so callers test their own condition again.
bool Transport::ReadOnce(int timeoutMs) {
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int ready = poll(watched, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) return false;
  if (ready <= 0) return true;
  if (watched[1].revents != 0) {
    std::uint64_t kicks = 0;
    (void)!read(wakeFd_, &kicks, sizeof kicks);
  }
  if (watched[0].revents == 0) return true;
  const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  splitter_.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), frames_);
  for (auto& frame : frames_) onFrame_(std::move(frame));
  frames_.clear();
  return true;
}

// True means this thread did the reading, not that `done` was met: the time may have run out or
// the pipe ended.
bool Transport::ServeReads(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
  {
    std::unique_lock lock(roleMutex_);
    if (ended_ || closing_.load()) return false;
    if (callerReads_) {
      readerWanted_ = true;  // its answer may come after that caller is done: the reader reads it
      return false;
    }
    if (roleHeld_) {
      // The reader thread holds it: asked to give it up (it waits for the pipe, so it is woken).
      wanting_.fetch_add(1);
      // wanting_ is raised before the kick: the reader thread, woken from its poll, tests it to
      // leave its loop and not retake the role first.
      KickLocked();
      roleFree_.wait(lock, [&] { return !roleHeld_ || callerReads_ || ended_ || closing_.load(); });
      wanting_.fetch_sub(1);
      if (roleHeld_ || ended_ || closing_.load()) {
        lock.unlock();
        roleFree_.notify_all();  // the reader thread may take it back
        return false;
      }
    }
    roleHeld_ = true;
    callerReads_ = true;
  }
  bool open = true;
  while (open && !done()) {
    // Rounded up, so 0.4 ms left polls for 1 ms; rounded down it would be 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    open = ReadOnce(static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
  }
  GiveUpRole(open, true);
  return true;
}

void Transport::GiveUpRole(bool open, bool caller) {
  if (!open) {
    {
      std::lock_guard lock(roleMutex_);
      // Set while the role is still held, so nobody takes it again and onClosed_ runs once,
      // outside the lock.
      ended_ = true;
    }
    onClosed_();
  }
  bool wake = true;
  {
    std::lock_guard lock(roleMutex_);
    roleHeld_ = false;
    callerReads_ = false;
    if (caller) {
      releasedAt_ = std::chrono::steady_clock::now();
      // The reader thread takes the role back when it is due (its own timed wait), unless now.
      wake = handBack_.count() == 0 || readerWanted_ || !open || closing_.load();
    }
  }
  roleFree_.notify_all();
  if (wake) readerWake_.notify_all();
}

bool Transport::ReaderTakesRoleLocked(std::chrono::steady_clock::time_point& due) const {
  if (roleHeld_ || wanting_.load() != 0) {
    due = std::chrono::steady_clock::now() + (handBack_.count() > 0 ? handBack_ : std::chrono::hours(1));
    return false;
  }
  // With a handBack_ of 500 microseconds, a reader thread woken 200 after a caller's release waits
  // the other 300; a caller that comes meanwhile finds the role free and needs no kick.
  due = releasedAt_ + handBack_;
  return handBack_.count() == 0 || readerWanted_ || closing_.load() || std::chrono::steady_clock::now() >= due;
}

void Transport::ReadLoop() {
  for (;;) {
    {
      std::unique_lock lock(roleMutex_);
      std::chrono::steady_clock::time_point due;
      while (!ended_ && !ReaderTakesRoleLocked(due)) readerWake_.wait_until(lock, due);
      if (ended_) return;
      roleHeld_ = true;
      readerWanted_ = false;
    }
    // The reads below wait without a time limit, so whoever wants the thread out must kick it.
    bool open = true;
    while (open && wanting_.load() == 0) open = ReadOnce(-1);
    GiveUpRole(open, false);
    if (!open) return;
  }
}

}  // namespace pw::browser
