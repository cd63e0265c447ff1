#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [CMAKE OPTIONS...] [-- TARGET...]
# Without targets it builds everything the tree holds; with them only those (and what they need).
# BUILD_JOBS sets ninja's parallel jobs (default: ninja's own choice).
#
# The trees carry their options here, ahead of those given. All three trees of scripts/test.sh
# (CI) are built by clang with warnings as errors:
#   build       optimised (RelWithDebInfo: -O2, no debug information): pwhost, the module, its
#               helpers and every library, as a person runs them (the first command,
#               scripts/run-main.sh, builds here, and the README's examples run these binaries);
#               every test over those libraries (the tests' own code at -O0) and the fuzz targets
#               over the replay driver. The benchmarks (target pwbench, not part of a plain build)
#               are built here too, by scripts/bench-check.sh.
#   build-asan  Debug, AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets as
#               libFuzzer programs over the same libraries (PW_FUZZ)
#   build-tsan  Debug, ThreadSanitizer (test.sh builds the thread suites)
# Any other DIR: the compiler CMake finds (or the one given), optimised, warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
case $dir in
  build-asan) options=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON -DPW_FUZZ=ON) ;;
  build-tsan) options=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DPW_TSAN=ON) ;;
  build) options=("${clang[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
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
