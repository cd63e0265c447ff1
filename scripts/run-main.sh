#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds what the main job needs (pwhost, the module and the
# host's helper libraries; no test or benchmark) and runs the module's main job through pwhost.
# The main job alone needs only the packages above "[tests]" in scripts/deps.txt (no browser, no
# sanitizer runtimes). They are built optimised, as a person runs them, in the tree build/
# (clang, -O2; scripts/build.sh), whose objects scripts/test.sh then reuses and whose binaries
# the README's examples run. Extra arguments go to pwhost (for example: scripts/run-main.sh
# help); they may name any command, one that opens a browser too, so then everything is
# installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# As many compilers at once as scripts/test.sh runs (every processor up to four, above four half of
# them, at least four): more at once buy little time on processors that share their cores and cost
# compute (a cold build of pwhost with every command, the module and its helpers: 703 CPU-s at
# four jobs, 1 012 at ninja's ten, on 8 busy processors).
processors=$(nproc)
default_jobs=$processors
if ((processors > 4)); then
  default_jobs=$((processors / 2 > 4 ? processors / 2 : 4))
fi
export BUILD_JOBS=${BUILD_JOBS:-$default_jobs}
# Each step that prints nothing for a while (the packages' check; CMake's configuring, 30-50 s for
# a new tree) is said first, from the first second on, on standard error with the build's progress.
echo "run-main.sh: checking the packages (scripts/setup.sh)" >&2
if (($#)); then
  "$root/scripts/setup.sh"
else
  "$root/scripts/setup.sh" main
fi
# The build shows its progress (ninja's status line: what is being built, [n/N]; on a terminal
# one line that it rewrites) on standard error, so that a build of minutes is not taken for a
# hang, and standard output stays the main job's alone (scripts/run_main_test.py).
echo "run-main.sh: configuring build/ (CMake: 30-50 s for a new tree), then building pwhost, the module" \
  "and its helpers ($BUILD_JOBS jobs; a cold build takes minutes)" >&2
"$root/scripts/build.sh" build -- pwhost pwOpenApps2 pwhelpers >&2
exec "$root/build/bin/pwhost" "$@"
