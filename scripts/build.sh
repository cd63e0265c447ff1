#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [DIR] [CMAKE OPTIONS...] [-- TARGET...]
# Without targets it builds everything the tree holds; with them only those (and what they need).
# BUILD_JOBS sets ninja's parallel jobs (default: ninja's own choice).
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
cmake -S "$root" -B "$root/$dir" -G Ninja -DPW_WERROR=ON "${launcher[@]}" "${options[@]}" >/dev/null
ninja -C "$root/$dir" "${jobs[@]}" "${targets[@]}"
