// Calls in flight: which owners the threads are calling into now, at the cost of two plain
// stores a call (no atomic read-modify-write, which costs as much as a short call).
//
// An owner (an object tree node) hands a call to an object it keeps (a slice) without taking a
// counted reference of that object: it marks the call with `InFlightMark` while its own lock is
// held, and the mark is cleared when the call returns. An owner that wants to let go of such
// objects takes them out of reach under the same lock and then asks `AnyCallInFlight`: a mark
// made before it took the lock is seen there (or its clearing is, which happens after the call),
// and no call made after can reach the objects.
//
// A thread holds up to kMarksPerThread marks at once (calls into slices that call other nodes'
// slices); a call past that is not marked (`Marked()` false) and keeps a counted reference.
#pragma once

#include <cstddef>

namespace pw::host {

inline constexpr std::size_t kMarksPerThread = 16;

class InFlightMark {
 public:
  explicit InFlightMark(const void* owner) noexcept;
  ~InFlightMark();
  InFlightMark(const InFlightMark&) = delete;
  InFlightMark& operator=(const InFlightMark&) = delete;
  bool Marked() const noexcept { return marked_; }

 private:
  bool marked_ = false;
};

// Whether a call into the owner is marked on any thread now.
bool AnyCallInFlight(const void* owner);

}  // namespace pw::host
