// A benchmark program for the test bench_check_counting (scripts/bench_check_test.py), built with
// every program's main (pwbenchmain): a row whose set-up throws, a row whose measured loop throws
// at its third iteration, and a row that runs, each of them writing a file into the program's
// folder first (bench_files.h), and a goal on each. Its check ends with the first two goals not
// run, naming what their rows threw, and the third met, in whatever order the rows run; the
// folder is gone once it has ended. With PW_PLANTED_ROWS_ABORT set, the row that runs aborts the
// program instead (SIGABRT) once its file is written: the folder goes all the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "bench/support/bench_files.h"
#include "bench/support/bench_goals.h"

namespace {

void WriteRowFile(const char* name) { std::ofstream(pw::bench::BenchFile(name)) << name; }

void BM_SetUpThrows(benchmark::State& state) {
  WriteRowFile("set-up.txt");
  throw std::runtime_error("the planted set-up failed");
}
BENCHMARK(BM_SetUpThrows);

void BM_LoopThrows(benchmark::State& state) {
  WriteRowFile("loop.txt");
  int iteration = 0;
  for (auto _ : state)
    if (++iteration == 3) throw std::logic_error("the planted loop failed at its third iteration");
}
BENCHMARK(BM_LoopThrows)->Iterations(10);

void BM_Runs(benchmark::State& state) {
  WriteRowFile("runs.txt");
  if (std::getenv("PW_PLANTED_ROWS_ABORT")) std::abort();
  int iteration = 0;
  for (auto _ : state) benchmark::DoNotOptimize(++iteration);
  state.counters["ran"] = 1;
}
BENCHMARK(BM_Runs)->Iterations(10);

PW_GOAL_COUNTER("BM_SetUpThrows", "ran", 1);
PW_GOAL_COUNTER("BM_LoopThrows/iterations:10", "ran", 1);
PW_GOAL_COUNTER("BM_Runs/iterations:10", "ran", 1);

}  // namespace
