// The rule of how old a kept value may be (fresh_reads.h), on the host clock: a stamp holds for
// less than kFreshReadMs after its read was sent, and only while no call went to the engine but
// the keeper's own reads.
#include "browser/page_side/fresh_reads.h"

#include "browser/page_side/dom_object.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/kernel/clock.h"

namespace pw::browser::page_side {
namespace {

// A connection that only counts the calls sent.
struct Calls {
  std::int64_t sent = 0;
  std::int64_t CallsSent() const { return sent; }
};

class FreshReads : public ::testing::Test {
 protected:
  ManualClock clock{5000};
  ScopedClock scoped{clock};
  Calls calls;
  ReadStamps stamps;

  // One read of the keeper's, `cost` calls long.
  ReadStamps::Stamp Read(int cost = 1) {
    PageRead read = PageRead::Before(calls);
    calls.sent += cost;
    return stamps.Adopt(read.Answered(calls));
  }
  bool Holds(const ReadStamps::Stamp& stamp) { return stamps.Holds(stamp, calls.sent); }
};

TEST_F(FreshReads, AStampHoldsLessThanTheFreshTimeOfTheHostClock) {
  const auto stamp = Read();
  EXPECT_TRUE(Holds(stamp));
  clock.Advance(kFreshReadMs - 1);
  EXPECT_TRUE(Holds(stamp));
  clock.Advance(1);
  EXPECT_FALSE(Holds(stamp));
  EXPECT_FALSE(Holds(ReadStamps::Stamp{}));  // nothing read
}

// The time counts from when the read was sent, however long its answer took.
TEST_F(FreshReads, TheTimeCountsFromTheSending) {
  PageRead read = PageRead::Before(calls);
  ++calls.sent;
  clock.Advance(kFreshReadMs);
  const auto stamp = stamps.Adopt(read.Answered(calls));
  EXPECT_FALSE(Holds(stamp));
}

TEST_F(FreshReads, AnyOtherCallEndsTheStampsGivenBefore) {
  const auto first = Read();
  const auto second = Read(3);  // the keeper's own reads go on
  EXPECT_TRUE(Holds(first));
  EXPECT_TRUE(Holds(second));
  ++calls.sent;  // an action, a write, a method call, another keeper's read
  EXPECT_FALSE(Holds(first));
  EXPECT_FALSE(Holds(second));
  const auto third = Read();
  EXPECT_TRUE(Holds(third));
  EXPECT_FALSE(Holds(first));
}

// A call seen only when the next read is adopted ends the stamps before it all the same.
TEST_F(FreshReads, ACallBeforeTheNextReadEndsTheOlderStamps) {
  const auto first = Read();
  ++calls.sent;
  const auto second = Read();
  EXPECT_TRUE(Holds(second));
  EXPECT_FALSE(Holds(first));
}

// An answer adopted late (a search's element asked for its test object after other calls) holds
// never when a call went between; adopted again (a long answer's batches), a read keeps its epoch.
TEST_F(FreshReads, AReadAdoptedLateOrAgain) {
  PageRead search = PageRead::Before(calls);
  calls.sent += 1;
  search.Answered(calls);
  const auto first = stamps.Adopt(search);
  calls.sent += 2;  // the batches of the same answer
  search.Answered(calls);
  const auto again = stamps.Adopt(search);
  EXPECT_TRUE(Holds(first));
  EXPECT_TRUE(Holds(again));
  ++calls.sent;  // something else
  EXPECT_FALSE(Holds(stamps.Adopt(search)));
  Read();
  EXPECT_FALSE(Holds(stamps.Adopt(search)));
}

// Seeded random sessions: reads, other calls and time in any order; a stamp holds exactly when
// less than kFreshReadMs passed since its read was sent and no other call was sent since it was
// answered.
TEST_F(FreshReads, RandomSessionsKeepTheRule) {
  std::mt19937 random(86);
  struct Kept {
    ReadStamps::Stamp stamp;
    std::uint64_t sentMs;
    std::int64_t answeredAt;  // calls sent once answered
  };
  for (int session = 0; session < 50; ++session) {
    ReadStamps fresh;
    std::vector<Kept> kept;
    std::int64_t lastForeign = -1;  // the calls count right after the last other call
    for (int step = 0; step < 200; ++step) {
      switch (random() % 4) {
        case 0: {
          PageRead read = PageRead::Before(calls);
          calls.sent += 1 + random() % 3;
          read.Answered(calls);
          kept.push_back({fresh.Adopt(read), read.sentMs, read.callsAfter});
          break;
        }
        case 1:
          ++calls.sent;
          lastForeign = calls.sent;
          break;
        case 2: clock.Advance(random() % 30); break;
        default:
          for (const auto& k : kept) {
            const bool young = clock.NowMs() - k.sentMs < kFreshReadMs;
            const bool noCallSince = lastForeign <= k.answeredAt;
            EXPECT_EQ(fresh.Holds(k.stamp, calls.sent), young && noCallSince) << session << " " << step;
          }
      }
    }
  }
}

// A loop's windows grow while their answers come back young, and shrink where an answer came so
// late that its values would be old before the loop reads them.
TEST(LoopWindows, GrowWhileTheirAnswersComeBackYoung) {
  struct Case {
    std::int64_t last;
    std::uint64_t lastMs;
    bool goesOn;
    std::int64_t next;
  };
  const Case cases[] = {
      {0, 0, true, kFirstWindow},                            // the first
      {512, 1, false, kFirstWindow},                         // not where the last one was
      {64, kFreshReadMs / 4 - 1, true, 64 * kWindowGrowth},  // quick: larger
      {4096, 1, true, kLargestWindow},                       // never past the largest
      {512, kFreshReadMs / 4 + 1, true, 512},                // within half: the same
      {512, kFreshReadMs / 2, true, 512},
      {4096, kFreshReadMs, true, 4096 / 4},          // late: smaller in proportion
      {128, kFreshReadMs * 10, true, kFirstWindow},  // never below the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextWindow(c.last, c.lastMs, c.goesOn), c.next) << c.last << " " << c.lastMs << " " << c.goesOn;
}

}  // namespace
}  // namespace pw::browser::page_side
