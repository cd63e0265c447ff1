// The pipe to the engine: a socket descriptor, writes under a lock, reads by one thread at a time.
//
// Send writes a whole message and its NUL under the write lock (MSG_NOSIGNAL: a closed peer is
// an error, never a signal). Whoever holds the read role splits what it reads into frames and
// hands each to `onFrame`; at end of file (or a read error) it calls `onClosed` once, and the
// pipe is read no more.
//
// The read role: the transport's reader thread holds it while no caller asks for it. A caller
// that waits for an answer takes it (ServeReads), reading on its own thread until its wait is
// over, so the answer wakes the caller itself and is not handed over from the reader thread
// (a second wake on the path of every call). The reader thread, asked by a wake of its poll,
// gives the role up while the caller's message is on its way. It takes the role back once no
// caller took it for `handBack` after the last one gave it up (a script's next call comes sooner:
// it takes the free role without a wake of the reader thread, which a hand-back at once cost two
// switches of that thread a call), at once where `handBack` is 0, where a caller was turned away
// while another read (its answer may come after the reader is done) and where a caller waits
// without reading (WakeReader: a single-threaded apartment's). So a frame that comes while no
// caller waits is read at most `handBack` later. One caller reads at a time; another caller's
// answer it reads completes that call as the reader thread would. Kick wakes the role's holder
// (its wait ended some other way).
//
// Close shuts the socket down, joins the reader, waits until no caller reads and only then
// closes the descriptor, so no other thread ever reads or writes a descriptor number that may
// have been reused.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "browser/frames.h"

namespace pw::browser {

class Transport {
 public:
  using FrameHandler = std::function<void(Frame&&)>;
  using ClosedHandler = std::function<void()>;

  // Takes over `fd`; the reader starts at once.
  Transport(int fd, std::size_t maxMessageBytes, FrameHandler onFrame, ClosedHandler onClosed,
            std::chrono::microseconds handBack = std::chrono::microseconds(0));
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // False when the pipe is closed (nothing or only part was written then).
  bool Send(std::string_view message);
  // Idempotent; must not be called from the handlers, nor while the caller serves reads.
  void Close();

  // Takes the read role and reads on the calling thread until `done` answers true (asked before
  // each read and after each; from no other thread) or `until` passes. False, without reading,
  // when another caller reads, the pipe ended or it closes: the caller waits another way.
  bool ServeReads(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);
  // Wakes the role's holder from its wait for the pipe, to ask `done` again.
  void Kick();
  // Hands the role back to the reader thread at once, if no one reads (a caller that waits without
  // reading).
  void WakeReader();

 private:
  void ReadLoop();
  void KickLocked();
  // Gives the read role up; at the pipe's end (`open` false) first marks it ended and calls
  // onClosed, once: only the role's holder reads the end. A caller's role goes back to the reader
  // thread as the hand-back says.
  void GiveUpRole(bool open, bool caller);
  // Whether the reader thread takes the free role now (roleMutex_ held); else when it is due.
  bool ReaderTakesRoleLocked(std::chrono::steady_clock::time_point& due) const;
  // One wait for the pipe (or a kick) of at most `timeoutMs` (-1: no limit), and one read; false
  // at the pipe's end. Only by the role's holder.
  bool ReadOnce(int timeoutMs);

  int fd_;
  int wakeFd_;
  FrameHandler onFrame_;
  ClosedHandler onClosed_;
  std::mutex writeLock_;
  std::mutex closeLock_;
  std::atomic<bool> closing_{false};
  bool closed_ = false;

  std::mutex roleMutex_;
  std::condition_variable roleFree_;
  std::condition_variable readerWake_;  // the reader thread's wait for the role
  bool roleHeld_ = false;        // under roleMutex_: someone reads
  bool callerReads_ = false;     // ... and it is a caller
  std::atomic<int> wanting_{0};  // changed under roleMutex_: callers asking the reader thread for the role
  bool ended_ = false;           // under roleMutex_: the end of the pipe was read
  // Under roleMutex_: when a caller last gave the role up, and whether the reader thread is to
  // take it back at once (a caller turned away or waiting without reading).
  const std::chrono::microseconds handBack_;
  std::chrono::steady_clock::time_point releasedAt_;
  bool readerWanted_ = false;
  // The role's holder's.
  FrameSplitter splitter_;
  std::vector<char> buffer_;
  std::vector<Frame> frames_;

  std::thread reader_;
};

}  // namespace pw::browser
