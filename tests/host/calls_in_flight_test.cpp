// The marks of calls in flight: seen from any thread while the call lasts, gone after, nested
// up to the thread's limit.
#include "host/tree/calls_in_flight.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace pw::host {
namespace {

TEST(CallsInFlight, AMarkIsSeenFromOtherThreadsWhileItLasts) {
  int owner = 0, other = 0;
  EXPECT_FALSE(AnyCallInFlight(&owner));
  std::promise<void> marked, done;
  std::thread caller([&] {
    InFlightMark mark(&owner);
    EXPECT_TRUE(mark.Marked());
    marked.set_value();
    done.get_future().wait();
  });
  marked.get_future().wait();
  EXPECT_TRUE(AnyCallInFlight(&owner));
  EXPECT_FALSE(AnyCallInFlight(&other));
  done.set_value();
  caller.join();
  EXPECT_FALSE(AnyCallInFlight(&owner));
}

TEST(CallsInFlight, NestedMarksUpToTheLimitThenNone) {
  std::vector<int> owners(kMarksPerThread + 2);
  std::vector<std::unique_ptr<InFlightMark>> marks;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    marks.push_back(std::make_unique<InFlightMark>(&owners[i]));
    EXPECT_EQ(marks.back()->Marked(), i < kMarksPerThread) << i;
    EXPECT_EQ(AnyCallInFlight(&owners[i]), i < kMarksPerThread) << i;
  }
  // Inner calls end first; each outer one stays seen until its own end.
  while (!marks.empty()) {
    const std::size_t i = marks.size() - 1;
    marks.pop_back();
    EXPECT_FALSE(AnyCallInFlight(&owners[i])) << i;
    if (i > 0) EXPECT_EQ(AnyCallInFlight(&owners[i - 1]), i - 1 < kMarksPerThread) << i;
  }
  // The same owner twice on a thread is seen until both ended.
  int owner = 0;
  std::optional<InFlightMark> outer(std::in_place, &owner);
  { InFlightMark inner(&owner); }
  EXPECT_TRUE(AnyCallInFlight(&owner));
  outer.reset();
  EXPECT_FALSE(AnyCallInFlight(&owner));
}

}  // namespace
}  // namespace pw::host
