// The goals of a benchmark program, declared beside the rows they compare. They are the one place
// a goal is written: `--pw_goals` lists them and `--pw_check` measures them (pwbenchmain), and
// scripts/bench-check.sh runs every program so.
//
//   PW_GOAL_RATIO(measured, baseline, most)      the median real time of `measured` over that of
//                                                `baseline` is at most `most`;
//   PW_GOAL_RATIO_CPU(measured, baseline, most)  the same with the CPU times;
//   PW_GOAL_COUNTER(row, counter, most)          the median of the row's counter is at most `most`;
//   PW_GOAL_GROWTH(large, small, floorLarge, floorSmall, most)
//                                                how much a row grows from a small size to a large
//                                                one (large / small, medians of real time) over
//                                                how much its floor row grows between the same
//                                                sizes is at most `most`: linear as its floor is,
//                                                where the caches decide the floor's growth.
//
// Rows are named as the library reports them ("BM_OptionsLoadAll/nodes:1000", with "/real_time"
// or "/repeats:15" where the row asks for them). A median is taken over a row's repetitions.
#pragma once

#include <string>
#include <vector>

namespace pw::bench {

struct TGoal {
  enum class Kind { RealRatio, CpuRatio, Counter, Growth };
  Kind kind;
  std::string measured;
  std::string baseline;  // the baseline row, or the counter's name; for a growth the small row
  double most;
  std::string floorLarge, floorSmall;  // a growth's floor rows
};

// Every goal of this program, in the order declared.
inline std::vector<TGoal>& Goals() {
  static std::vector<TGoal> goals;
  return goals;
}

inline bool DeclareGoal(TGoal goal) {
  Goals().push_back(std::move(goal));
  return true;
}

}  // namespace pw::bench

#define PW_GOAL_CONCAT2(a, b) a##b
#define PW_GOAL_CONCAT(a, b) PW_GOAL_CONCAT2(a, b)
#define PW_GOAL_DECLARE(kind, measured, baseline, most)                    \
  [[maybe_unused]] static const bool PW_GOAL_CONCAT(pwGoal, __COUNTER__) = \
      ::pw::bench::DeclareGoal({::pw::bench::TGoal::Kind::kind, measured, baseline, most, {}, {}})
#define PW_GOAL_RATIO(measured, baseline, most) PW_GOAL_DECLARE(RealRatio, measured, baseline, most)
#define PW_GOAL_RATIO_CPU(measured, baseline, most) PW_GOAL_DECLARE(CpuRatio, measured, baseline, most)
#define PW_GOAL_COUNTER(row, counter, most) PW_GOAL_DECLARE(Counter, row, counter, most)
#define PW_GOAL_GROWTH(large, small, floorLarge, floorSmall, most)         \
  [[maybe_unused]] static const bool PW_GOAL_CONCAT(pwGoal, __COUNTER__) = \
      ::pw::bench::DeclareGoal({::pw::bench::TGoal::Kind::Growth, large, small, most, floorLarge, floorSmall})
