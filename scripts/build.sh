#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [CMAKE OPTIONS...] [-- TARGET...]
# Without targets it builds everything the tree holds; with them only those (and what they need).
# BUILD_JOBS sets ninja's parallel jobs (default: ninja's own choice).
#
# The trees build, build-asan and build-tsan are the configure presets of CMakePresets.json (their
# compiler, build type and options are written there): all three clang, warnings as errors.
#   build       optimised (-O2, no debug information): pwhost, the module, its helpers and every
#               library as a person runs them; the first command (scripts/run-main.sh) builds
#               here and the README's examples run these binaries. Every test runs over these
#               libraries (the tests' own code at -O0), and the benchmarks (target pwbench, not
#               part of a plain build; scripts/bench-check.sh) are built here too.
#   build-asan  Debug, AddressSanitizer and UndefinedBehaviorSanitizer (the libraries at -O1), and
#               the fuzz targets as libFuzzer programs over the same libraries
#   build-tsan  Debug, ThreadSanitizer (scripts/test.sh builds the thread suites)
# Any other DIR: a tree of that name with the compiler CMake finds (or the one given), optimised,
# warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
options=()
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
# The compilers' and the linker's heap on huge pages where the kernel gives them on request
# (transparent huge pages "madvise" or "always"; glibc 2.35 and later, else ignored): a compiler
# touches hundreds of megabytes, and with 4 KB pages a unit took 130 000 page faults and its share
# of TLB misses. A test program's batch in the sanitizer tree: 9.0 -> 8.1 CPU-s (faults 131 k ->
# 16 k), a library's batch 10.8 -> 10.5. The build's output is the same.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
case $dir in
  build | build-asan | build-tsan) tree=(--preset "$dir") ;;
  *) tree=(-B "$root/$dir" -G Ninja -DPW_WERROR=ON) ;;
esac
(cd "$root" && cmake "${tree[@]}" "${launcher[@]}" "${options[@]}" >/dev/null)
ninja -C "$root/$dir" "${jobs[@]}" "${targets[@]}"
