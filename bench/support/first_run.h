// First runs: where a person does a thing once in a process (a copy of all the text, an open, a
// check), what they wait for is its first run in a fresh process, which pays for what later runs
// find ready (the heap's mappings and thresholds, caches, pages faulted in). A first-run row times
// exactly that:
//
//   PW_FIRST_RUN(BM_CopyAll10MB);
//     the row BM_CopyAll10MB/first_run/iterations:1/manual_time
//   PW_FIRST_RUN(BM_OptionsLoadAll, "nodes")->Arg(1000);
//     the row BM_OptionsLoadAll/first_run/nodes:1000/iterations:1/manual_time
//
// Each iteration (one a repetition) starts this program afresh (/proc/self/exe) to run the row
// function once: its set-up as the row does it, then its measured loop for one iteration. The
// child's time of that iteration is the row's (manual) time, so a median over repetitions is a
// median of first runs, each in a process of its own. The child's counters come back as the
// row's, with `cpu_seconds` (the child's CPU time of the iteration), which --pw_check reads as the
// row's CPU time (PW_GOAL_RATIO_CPU); the row's own CPU time is the parent's waiting.
// A goal compares a first run with its baseline's first run (both rows PW_FIRST_RUN).
#pragma once

#include <benchmark/benchmark.h>

namespace pw::bench {

using TRowFunction = void (*)(benchmark::State&);

// Registers "NAME/first_run" over `function`. argName: none (nullptr) for a row without an
// argument, "" for one argument without a name (".../first_run/1000/..."), else its name
// (".../first_run/nodes:1000/..."); the argument itself is given on the row (->Arg). In the child
// the same call registers `function` itself for one iteration under the name the parent asks for.
benchmark::internal::Benchmark* RegisterFirstRun(const char* name, TRowFunction function,
                                                 const char* argName = nullptr);

// The counter a first-run row carries the child's CPU time in.
inline constexpr const char* kFirstRunCpuCounter = "cpu_seconds";

// In a child started for a first run: the file its main writes the row's figures to (else null).
const char* FirstRunReportPath();

}  // namespace pw::bench

#define PW_FIRST_RUN_CONCAT2(a, b) a##b
#define PW_FIRST_RUN_CONCAT(a, b) PW_FIRST_RUN_CONCAT2(a, b)
#define PW_FIRST_RUN(function, ...)                                                                     \
  [[maybe_unused]] static ::benchmark::internal::Benchmark* PW_FIRST_RUN_CONCAT(pwFirstRun, __LINE__) = \
      ::pw::bench::RegisterFirstRun(#function, function __VA_OPT__(, ) __VA_ARGS__)
