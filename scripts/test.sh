#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test: once in the optimised tree build/
# (clang, -O2: the libraries and binaries a person runs; the tests' own code at -O0) and once under AddressSanitizer and UndefinedBehaviorSanitizer (clang); the thread
# tests also under ThreadSanitizer (clang); then the fuzz stage (scripts/fuzz.sh: every fuzz target,
# whose seeds and regression inputs the sanitizer tests replayed, runs a fixed number of inputs
# from a fixed seed).
# The fuzz targets are built in the sanitizer tree, over the same libraries as its tests, so the
# stage "build-fuzz" finds them built. The trees' options are in CMakePresets.json
# (scripts/build.sh).
# BUILD_JOBS, TEST_JOBS and FUZZ_JOBS set how many compilers, tests and fuzz targets run at once.
# Their default: every processor up to four, and above four half of them (at least four). On the
# 8-processor virtual machine CI runs on, one unit compiled by itself took 17.7 CPU-seconds as one
# of four compilers at once and 21.9 as one of eight: its processors share their cores, so eight
# at once bought a third less wall time for a quarter more compute (README.md, "CI and what it
# costs").
# Each stage prints its wall and CPU time (the CPU time of every process it ran and waited for),
# and the end a table of all stages with their total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
processors=$(nproc)
default_jobs=$processors
if ((processors > 4)); then
  default_jobs=$((processors / 2 > 4 ? processors / 2 : 4))
fi
jobs=${TEST_JOBS:-$default_jobs}
export BUILD_JOBS=${BUILD_JOBS:-$default_jobs} FUZZ_JOBS=${FUZZ_JOBS:-$default_jobs}

# Sets `cpu` to the CPU seconds (user and system) of the finished children of this shell so far.
# `times` must run in this shell, not in a command substitution (a subshell's children are its
# own); its second line is the children.
stage_file=$(mktemp)
trap 'rm -f "$stage_file"' EXIT
children_cpu() {
  times >"$stage_file"
  cpu=$(sed -n 2p "$stage_file" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); sub("s", "", t[2]); s += t[1] * 60 + t[2] } printf "%.0f", s }')
}
now() { date +%s.%N; }
summary=()
total_wall=0
total_cpu=0
# stage NAME COMMAND...: runs the command as one stage and prints its figures.
stage() {
  local name=$1
  shift
  echo "== $name"
  local wall0 cpu0 wall cpu
  wall0=$(now)
  children_cpu
  cpu0=$cpu
  "$@"
  wall=$(awk -v a="$wall0" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }')
  children_cpu
  cpu=$((cpu - cpu0))
  echo "== $name: $wall s wall, $cpu s CPU"
  summary+=("$(printf '%-12s %8s %8s' "$name" "$wall" "$cpu")")
  total_wall=$((total_wall + wall))
  total_cpu=$((total_cpu + cpu))
}

build_plain() { "$root/scripts/build.sh" build; }
test_plain() {
  # Shuffled, in a new order each run (GoogleTest prints the seed of a failing run): no test may
  # depend on another's order. Once: a second pass doubled the stage (about 270 CPU-s) to check
  # that each test can run again in one process, which the tests' authors check when they add
  # them (--gtest_repeat); a run of it by hand: GTEST_REPEAT=2 in front of this ctest.
  GTEST_SHUFFLE=1 ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
}
build_asan() { "$root/scripts/build.sh" build-asan; }
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
}
# The thread sanitizer runs the platform, apartment, thread, helper-library, test-host, browser,
# project and Open-Applications tests, the web event provider and the Flash local connection.
build_tsan() {
  "$root/scripts/build.sh" build-tsan -- \
    test_platform test_threads test_helpers test_host test_browser test_project test_openapps test_web
}
test_tsan() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -R '^(platform|threads|helpers|host_[0-9]+|browser|project|openapps|web_events|web_flash)$'
}
build_fuzz() { "$root/scripts/fuzz.sh" --build; }
# The fixed runs: the stage test-asan replayed every target's inputs (fuzz_replay_NAME).
run_fuzz() { "$root/scripts/fuzz.sh" --fixed; }

stage setup "$root/scripts/setup.sh"
stage build build_plain
stage test test_plain
stage build-asan build_asan
stage test-asan test_asan
stage build-tsan build_tsan
stage test-tsan test_tsan
stage build-fuzz build_fuzz
stage fuzz run_fuzz
echo "== all tests passed"
printf '%-12s %8s %8s\n' stage "wall s" "CPU s"
printf '%s\n' "${summary[@]}"
printf '%-12s %8s %8s\n' total "$total_wall" "$total_cpu"
