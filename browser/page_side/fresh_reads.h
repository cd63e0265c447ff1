// How old a value the host keeps of a page may be when it answers a script's read.
//
// The host keeps some of what it read from a page to answer later reads without a round trip: a
// live collection's window of items and of one member of each (live_collection.h), the texts and text
// properties a search carried, an element node's properties and snapshot as a level read brought
// them, a member read across a search's elements, the document's title (element_nodes.h), a
// list's item texts, that a page's member is a function (page_world.h: a script bridge's read of
// it before its call). Every such value answers a read only while
//   - less than kFreshReadMs of the host clock (CurrentClock) have passed since the call that read
//     it was sent (a later batch of a long answer: since that call's sending plus the time the
//     page's own clock counted from that call's answer to the batch's, PageRead::LaterBy), and
//   - no call went to the engine since that read was answered but the keeper's own reads: a
//     script's action, method call, property write, navigation or wait on the page is such a
//     call (each of them asks the engine), and so is another keeper's read;
// otherwise the page is asked again. So a read answers the page's value as of that read or at most
// kFreshReadMs older, and never one older than the script's last call into the page. Nothing the
// page does, counts or defines decides it: form state, layout, scroll and style change without a
// mutation of the document, and a page's script could spoil any counter it can reach.
//
// ReadStamps keeps that rule for one keeper: a read it adopts (PageRead: when the call was sent,
// the engine calls sent before it and once it was answered) gets a Stamp, which Holds while both
// conditions do. Calls it did not adopt, seen when a stamp is asked about or another read is
// adopted, end every stamp given before them. Thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/kernel/clock.h"

namespace pw::browser::page_side {

inline constexpr std::uint64_t kFreshReadMs = 50;

// One read of a page, as its keeper adopts it.
struct PageRead {
  std::uint64_t sentMs = 0;       // the host clock when the call was sent
  std::int64_t callsBefore = -1;  // the engine calls sent before it
  std::int64_t callsAfter = -1;   // ... and once it (with the calls that finish it) was answered
  // Taken before the call is sent.
  template <class Connection>
  static PageRead Before(const Connection& connection) {
    PageRead read;
    read.sentMs = CurrentClock().NowMs();
    read.callsBefore = connection.CallsSent();
    return read;
  }
  template <class Connection>
  PageRead& Answered(const Connection& connection) {
    callsAfter = connection.CallsSent();
    return *this;
  }
  // A read the page made `pageMs` of its own clock after a moment within this read's call (a
  // later batch of the same answer): it was made at least that long after this call was sent, so
  // it is dated so much later (less a millisecond for the page clock's coarseness), never later
  // than now.
  PageRead LaterBy(double pageMs) const {
    PageRead later = *this;
    if (!(pageMs > 1)) return later;
    const std::uint64_t now = CurrentClock().NowMs();
    const double room = now > sentMs ? static_cast<double>(now - sentMs) : 0;
    later.sentMs += static_cast<std::uint64_t>(std::min(pageMs - 1, room));
    return later;
  }
};

class ReadStamps {
 public:
  struct Stamp {
    std::uint64_t sentMs = 0;
    std::uint64_t epoch = 0;  // 0: holds never
    bool operator==(const Stamp&) const = default;
  };
  // The stamp of a read this keeper made (the calls from callsBefore to callsAfter its own). A
  // call sent after the keeper's last read and before this one ends the stamps given before; a
  // read sent before a call that ended stamps (an answer adopted late) holds never. The same read
  // adopted again (a long answer's batches, one element of it after another) gets the same epoch.
  Stamp Adopt(const PageRead& read) {
    std::lock_guard lock(mutex_);
    if (read.callsBefore > expected_) NewEpochLocked(read.callsBefore);
    if (read.callsAfter > expected_) expected_ = read.callsAfter;
    return Stamp{read.sentMs, read.callsBefore < since_ ? 0 : epoch_};
  }
  // A read this keeper sends ahead, before the values of its last read are all taken (the calls
  // from callsBefore to callsAfter once it was sent): its call is the keeper's own, so the stamps
  // given before go on holding while it is under way. Only where no other call came since the
  // keeper's last read (callsBefore the calls expected then) and the read is one call; false
  // otherwise, and nothing changes (the next Holds or Adopt sees that other call). The read is
  // adopted once answered.
  bool SendsAhead(const PageRead& read) {
    std::lock_guard lock(mutex_);
    if (read.callsBefore != expected_ || read.callsAfter != read.callsBefore + 1) return false;
    expected_ = read.callsAfter;
    return true;
  }
  // Whether a value of that read may answer a read now, `callsNow` the engine calls sent so far.
  bool Holds(const Stamp& stamp, std::int64_t callsNow) {
    if (stamp.epoch == 0) return false;
    std::lock_guard lock(mutex_);
    if (callsNow > expected_) {
      NewEpochLocked(callsNow);
      expected_ = callsNow;
    }
    const std::uint64_t now = CurrentClock().NowMs();
    return stamp.epoch == epoch_ && now >= stamp.sentMs && now - stamp.sentMs < kFreshReadMs;
  }

 private:
  void NewEpochLocked(std::int64_t since) {
    ++epoch_;
    since_ = since;
  }
  std::mutex mutex_;
  std::int64_t expected_ = -1;  // the calls sent once the keeper's last read was answered
  std::int64_t since_ = -1;     // the calls sent when the current epoch began
  std::uint64_t epoch_ = 1;
};

}  // namespace pw::browser::page_side
