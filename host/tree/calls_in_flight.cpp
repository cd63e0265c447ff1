#include "host/tree/calls_in_flight.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace pw::host {
namespace {

// One thread's marks: the slots below `depth` are its calls in flight, innermost last. Only the
// thread writes them; AnyCallInFlight reads them from any thread.
struct ThreadMarks {
  std::array<std::atomic<const void*>, kMarksPerThread> slots{};
  std::size_t depth = 0;  // the thread's own
  ThreadMarks();
  ~ThreadMarks();
};

// Every live thread's marks. Never destroyed: threads may end after the statics are gone.
struct Registry {
  std::mutex lock;
  std::vector<ThreadMarks*> threads;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

ThreadMarks::ThreadMarks() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.threads.push_back(this);
}

ThreadMarks::~ThreadMarks() {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.threads.erase(std::find(r.threads.begin(), r.threads.end(), this));
}

// The thread's marks: a plain pointer read on each call, the marks made (and registered, and
// unregistered when the thread ends) at the thread's first call.
thread_local ThreadMarks* ownMarks = nullptr;

[[gnu::noinline]] ThreadMarks& MakeOwnMarks() {
  thread_local ThreadMarks marks;
  ownMarks = &marks;
  return marks;
}

inline ThreadMarks& OwnMarks() { return ownMarks ? *ownMarks : MakeOwnMarks(); }

}  // namespace

InFlightMark::InFlightMark(const void* owner) noexcept {
  ThreadMarks& marks = OwnMarks();
  if (marks.depth == kMarksPerThread) return;
  marks.slots[marks.depth++].store(owner, std::memory_order_relaxed);
  marked_ = true;
}

InFlightMark::~InFlightMark() {
  if (!marked_) return;
  ThreadMarks& marks = OwnMarks();
  marks.slots[--marks.depth].store(nullptr, std::memory_order_release);
}

bool AnyCallInFlight(const void* owner) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  for (const ThreadMarks* marks : r.threads)
    for (const auto& slot : marks->slots)
      if (slot.load(std::memory_order_acquire) == owner) return true;
  return false;
}

}  // namespace pw::host
