#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [CMAKE OPTIONS...] [-- TARGET...]
# Without targets it builds everything the tree holds; with them only those (and what they need).
# BUILD_JOBS sets ninja's parallel jobs (default: ninja's own choice).
#
# The trees carry their options here, ahead of those given. The three of scripts/test.sh (CI) are
# built by clang with warnings as errors:
#   build       unoptimised (-O0, PW_OPTIMIZATION; the build type's NDEBUG kept): every test and
#               the fuzz targets over the replay driver; no benchmarks. The first command
#               (scripts/run-main.sh) builds pwhost, the module and its helpers here.
#   build-asan  Debug, AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets as
#               libFuzzer programs over the same libraries (PW_FUZZ); no benchmarks
#   build-tsan  Debug, ThreadSanitizer; no benchmarks (test.sh builds the thread suites)
# The benchmarks' tree is gcc's, and a warning there does not stop the build:
#   build-bench optimised (RelWithDebInfo, -O2, no debug information): the benchmarks, which
#               scripts/bench-check.sh builds and runs, and everything else
# Any other DIR: gcc, optimised, everything, warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
case $dir in
  build-asan) options=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON -DPW_FUZZ=ON -DPW_BENCH=OFF) ;;
  build-tsan) options=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DPW_TSAN=ON -DPW_BENCH=OFF) ;;
  build) options=("${clang[@]}" -DPW_OPTIMIZATION=-O0 -DPW_BENCH=OFF) ;;
  build-bench) options=(-DPW_WERROR=OFF) ;;
  *) options=() ;;
esac
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
targets=()
if (($#)); then
  shift
  targets=("$@")
fi
jobs=()
[[ -n ${BUILD_JOBS:-} ]] && jobs=(-j "$BUILD_JOBS")
source "$root/scripts/ccache_env.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja -DPW_WERROR=ON "${launcher[@]}" "${options[@]}" >/dev/null
ninja -C "$root/$dir" "${jobs[@]}" "${targets[@]}"
