// The goals of a benchmark program, declared beside the rows they compare. They are the one place
// a goal is written: `--pw_goals` lists them and `--pw_check` measures them (pwbenchmain), and
// scripts/bench-check.sh runs every program so.
//
//   PW_GOAL_RATIO(measured, baseline, most)      the median real time of `measured` over that of
//                                                `baseline` is at most `most`;
//   PW_GOAL_RATIO_CPU(measured, baseline, most)  the same with the CPU times;
//   PW_GOAL_COUNTER(row, counter, most)          the median of the row's counter is at most `most`.
//
// Rows are named as the library reports them ("BM_OptionsLoadAll/nodes:1000", with "/real_time"
// or "/repeats:15" where the row asks for them). A median is taken over a row's repetitions.
#pragma once

#include <string>
#include <vector>

namespace pw::bench {

struct TGoal {
  enum class Kind { RealRatio, CpuRatio, Counter };
  Kind kind;
  std::string measured;
  std::string baseline;  // the baseline row, or the counter's name
  double most;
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
      ::pw::bench::DeclareGoal({::pw::bench::TGoal::Kind::kind, measured, baseline, most})
#define PW_GOAL_RATIO(measured, baseline, most) PW_GOAL_DECLARE(RealRatio, measured, baseline, most)
#define PW_GOAL_RATIO_CPU(measured, baseline, most) PW_GOAL_DECLARE(CpuRatio, measured, baseline, most)
#define PW_GOAL_COUNTER(row, counter, most) PW_GOAL_DECLARE(Counter, row, counter, most)
