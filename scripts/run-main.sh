#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds what the main job needs (pwhost, the module and the
# host's helper libraries; no test or benchmark) and runs the module's main job through pwhost.
# The main job alone needs only the packages above "[tests]" in scripts/deps.txt (no browser, no
# sanitizer runtimes) and pwhost's own commands. They are built optimised, as a person runs them,
# in the tree build/ (clang, -O2; scripts/build.sh), whose objects scripts/test.sh then reuses
# and whose binaries the README's examples run. Extra arguments go to pwhost (for example:
# scripts/run-main.sh help); they may name any command, one that opens a browser too, so then
# everything is installed and pwhost comes with its command library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($#)); then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" build -- pwhost pwhostcommandlib pwOpenApps2 pwhelpers >/dev/null
  exec "$root/build/bin/pwhost" "$@"
fi
"$root/scripts/setup.sh" main
"$root/scripts/build.sh" build -- pwhost pwOpenApps2 pwhelpers >/dev/null
exec "$root/build/bin/pwhost"
