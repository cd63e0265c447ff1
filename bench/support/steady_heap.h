// PW_BENCH_STEADY_HEAP(): at the top level of a benchmark program's file, fixes the heap's
// thresholds for the whole program, so that no row's figure depends on the rows that ran before it
// in the process. Left to themselves, glibc's mmap and trim thresholds move with the largest block
// freed so far: a row that runs early has its larger blocks mapped afresh and the top of its heap
// given back after every iteration, and pays page faults that a row running later does not. With
// the rows interleaved at random (scripts/bench-check.sh) that made a row's figure depend on the
// draw. Programs whose rows measure the heap's own behaviour leave the thresholds alone.
#pragma once

#include <malloc.h>

namespace pw::bench {

inline bool SteadyHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return true;
}

}  // namespace pw::bench

#define PW_BENCH_STEADY_HEAP() [[maybe_unused]] static const bool kPwSteadyHeap = ::pw::bench::SteadyHeap()
