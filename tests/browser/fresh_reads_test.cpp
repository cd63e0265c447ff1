// The rule of how old a kept value may be (fresh_reads.h), on the host clock: a stamp holds for
// less than kFreshReadMs after its read was sent, and only while no call went to the engine but
// the keeper's own reads.
#include "browser/page_side/fresh_reads.h"

#include "browser/page_side/live_collection.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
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

// A read sent ahead is the keeper's own call: the stamps before it go on holding, and so does its
// own once adopted; a call that went before it was sent, or with it, makes it no read of the
// keeper's.
TEST_F(FreshReads, AReadSentAheadIsTheKeepersOwn) {
  const auto last = Read();
  PageRead ahead = PageRead::Before(calls);
  ++calls.sent;
  ASSERT_TRUE(stamps.SendsAhead(ahead.Answered(calls)));
  EXPECT_TRUE(Holds(last));
  clock.Advance(10);
  const auto own = stamps.Adopt(ahead);
  EXPECT_TRUE(Holds(last));
  EXPECT_TRUE(Holds(own));
  clock.Advance(kFreshReadMs - 10);  // its time counts from its sending
  EXPECT_FALSE(Holds(own));

  Read();
  ++calls.sent;  // another call, not yet seen
  PageRead late = PageRead::Before(calls);
  ++calls.sent;
  EXPECT_FALSE(stamps.SendsAhead(late.Answered(calls)));
  Read();
  PageRead two = PageRead::Before(calls);
  calls.sent += 2;  // another call went with it
  EXPECT_FALSE(stamps.SendsAhead(two.Answered(calls)));
}

// Seeded random sessions: reads, reads sent ahead (adopted later, while no other call was sent
// since their sending, else dropped), other calls and time in any order; a stamp holds exactly
// when less than kFreshReadMs passed since its read was sent and no other call was sent since it
// was answered (a read sent ahead: since it was sent).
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
    std::optional<PageRead> ahead;
    std::int64_t lastForeign = -1;  // the calls count right after the last other call
    for (int step = 0; step < 200; ++step) {
      switch (random() % 6) {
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
        case 3: {
          PageRead read = PageRead::Before(calls);
          ++calls.sent;
          read.Answered(calls);
          if (fresh.SendsAhead(read)) ahead = read;
          else lastForeign = calls.sent;  // a call of no read of the keeper's
          break;
        }
        case 4:
          if (ahead && calls.sent == ahead->callsAfter)
            kept.push_back({fresh.Adopt(*ahead), ahead->sentMs, ahead->callsAfter});
          ahead.reset();
          break;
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

// A later batch of an answer is dated by the page's own clock from the first one: that much after
// the call was sent (less the clock's step), never later than now, never earlier than the call.
TEST_F(FreshReads, ALaterBatchIsDatedByThePagesClockNeverPastNow) {
  PageRead read = PageRead::Before(calls);  // sent at 5000
  clock.Advance(100);                       // now 5100
  struct Case {
    double pageMs;
    std::uint64_t dated;
  };
  const Case cases[] = {
      {0, 5000},
      {0.5, 5000},
      {-5, 5000},
      {1, 5000},    // within the clock's step: the call's own time
      {31, 5030},   // 30 ms of the page's clock later
      {101, 5100},  // up to now
      {500, 5100},  // never past now
      {std::numeric_limits<double>::infinity(), 5100},
      {std::numeric_limits<double>::quiet_NaN(), 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(read.LaterBy(c.pageMs).sentMs, c.dated) << c.pageMs;
  EXPECT_EQ(read.LaterBy(31).callsBefore, read.callsBefore);
}

// A loop's windows follow the page's pace: as large as lets an answer come back within
// kWindowAnswerMs at the last one's pace (growing at most eightfold), smaller where an answer came
// so late that its values would be old before the loop reads them.
TEST(LoopWindows, FollowThePacesOfTheirAnswers) {
  struct Case {
    std::int64_t last;
    std::uint64_t lastMs;
    bool goesOn;
    std::int64_t next;
  };
  const Case cases[] = {
      {0, 0, true, kFirstWindow},                    // the first
      {512, 1, false, kFirstWindow},                 // not where the last one was
      {64, 1, true, 64 * kWindowGrowth},             // quick: at most eight times larger
      {64, 0, true, 64 * kWindowGrowth},             // answered within the clock's step
      {4096, 1, true, kLargestWindow},               // never past the largest
      {1000, kWindowAnswerMs / 2, true, 2000},       // at twice the pace: twice as large
      {512, kWindowAnswerMs, true, 512},             // at the aimed pace: the same
      {512, kWindowAnswerMs * 2, true, 256},         // late: smaller in proportion
      {4096, kFreshReadMs, true, 4096 * 2 / 5},      // old on arrival: far smaller
      {128, kFreshReadMs * 10, true, kFirstWindow},  // never below the first
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextWindow(c.last, c.lastMs, c.goesOn), c.next) << c.last << " " << c.lastMs << " " << c.goesOn;
}

}  // namespace
}  // namespace pw::browser::page_side
