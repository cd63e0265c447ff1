#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds what the main job needs (pwhost, the module and the
# host's helper libraries; no test or benchmark) and runs the module's main job through pwhost.
# Extra arguments go to pwhost (for example: scripts/run-main.sh help). The main job alone needs
# only the packages above "[tests]" in scripts/deps.txt (no browser, no clang); with arguments,
# which may name a command that opens a browser, everything is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($#)); then
  "$root/scripts/setup.sh"
else
  "$root/scripts/setup.sh" main
fi
"$root/scripts/build.sh" build -- pwhost pwOpenApps2 pwhelpers >/dev/null
exec "$root/build/bin/pwhost" "$@"
