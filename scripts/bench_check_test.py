#!/usr/bin/env python3
"""scripts/bench-check.sh counts every goal: run in a copy of the script with stand-ins for the
build, the goals' listing and the benchmark programs (shell scripts that answer --pw_goals and
--pw_check as the programs do), a program that does not finish (a crash, an exit status of its
own) is named with its exit, and each goal it was to check counts as not run, also one whose
verdict it printed before it ended; the programs after it still run, and the summary's counts add
up to every goal selected.

    scripts/bench_check_test.py ROOT
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# A stand-in program: its goals, one "NAME BOUND VERDICT" a line (VERDICT as --pw_check prints it),
# and how it ends its check: "finish" (exit 0, or 1 when a verdict is not met), "crash" (a
# segmentation fault before any verdict), "crash-after" (the same after its verdicts), "refuse"
# (exit status 2 before any verdict).
PROGRAM = r"""#!/bin/bash
ulimit -c 0
program=$(basename "$0")
goals=(%(goals)s)
ending=%(ending)s
if [[ $1 == --pw_goals ]]; then
  for g in "${goals[@]}"; do set -- $g; echo "$program $1 <= $2"; done
  exit 0
fi
filter=
for a in "$@"; do [[ $a == --pw_check_filter=* ]] && filter=${a#--pw_check_filter=}; done
echo "BM_Row/1 rows run" >&2
if [[ $ending == refuse ]]; then echo "$program: unknown argument" >&2; exit 2; fi
if [[ $ending == crash ]]; then kill -SEGV $$; fi
code=0
for g in "${goals[@]}"; do
  set -- $g
  if [[ -n $filter ]] && ! grep -qE -- "$filter" <<<"$program $1"; then continue; fi
  printf '%%-19s %%-70s %%-32s %%-8s %%s\n' "$program" "$1" "1.00x (1 ms / 1 ms)" "<= $2" "$3"
  [[ $3 == met ]] || code=1
done
if [[ $ending == crash-after ]]; then kill -SEGV $$; fi
exit $code
"""

BUILD = "#!/bin/sh\nexit 0\n"

# The programs of every case (their names sort in this order, as the script runs them).
PROGRAMS = {
    "bench_a": (["BM_A1/BM_A0 1.5x met", "BM_A2/BM_A0 1.5x MISSED"], "finish"),
    "bench_b": (["BM_B1/BM_B0 3x met", "BM_B2/BM_B0 3x met", "BM_B3[round_trips] 3 met"], "crash"),
    "bench_c": (["BM_C1/BM_C0 2x met"], "crash-after"),
    "bench_d": (["BM_D1/BM_D0 2x met"], "refuse"),
    "bench_e": (["BM_E1/BM_E0 1.2x met", "BM_E2/BM_E0 1.2x met"], "finish"),
}
SEGV = "exit status 139, signal SEGV"


def make_clone(scratch, root):
    clone = os.path.join(scratch, "clone")
    os.makedirs(os.path.join(clone, "scripts"))
    shutil.copy(os.path.join(root, "scripts", "bench-check.sh"), os.path.join(clone, "scripts", "bench-check.sh"))
    listing = []
    files = {os.path.join(clone, "scripts", "build.sh"): BUILD}
    for name, (goals, ending) in PROGRAMS.items():
        files[os.path.join(clone, "build", "bench", name)] = PROGRAM % {
            "goals": " ".join('"%s"' % g for g in goals),
            "ending": ending,
        }
        listing += ["%s %s <= %s" % (name, *g.split()[:2]) for g in goals]
    files[os.path.join(clone, "scripts", "bench_goals.py")] = "#!/bin/sh\ncat <<'EOF'\n%s\nEOF\n" % "\n".join(listing)
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    return clone


# Each case: the script's options, the counts its summary must say (met, missed, not run), and the
# programs that must be named as not finished with their exit.
CASES = [
    ([], (3, 1, 5), {"bench_b": SEGV, "bench_c": SEGV, "bench_d": "exit status 2"}),
    (["-s"], (3, 1, 5), {"bench_b": SEGV, "bench_c": SEGV, "bench_d": "exit status 2"}),
    (["-f", "bench_b|BM_E1"], (1, 0, 3), {"bench_b": SEGV}),
    (["-s", "-f", "BM_B2|BM_C1"], (0, 0, 2), {"bench_b": SEGV, "bench_c": SEGV}),
]


def main():
    root = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clone = make_clone(scratch, root)
        for options, (met, missed, not_run), ended in CASES:
            done = subprocess.run(["bash", os.path.join(clone, "scripts", "bench-check.sh"), "-r", "1", *options],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            case = "bench-check.sh %s" % " ".join(options)
            summary = "== %d met, %d missed, %d not run" % (met, missed, not_run)
            if summary not in done.stdout.splitlines():
                failures.append("%s: its summary is not %r:\n%s" % (case, summary, done.stdout))
            if done.returncode != 1:
                failures.append("%s exited %d, not 1:\n%s" % (case, done.returncode, done.stderr))
            for name, exit_text in ended.items():
                said = "%s did not finish: %s" % (name, exit_text)
                lines = [l for l in done.stdout.splitlines() if "NOT RUN (%s)" % said in l]
                expected = len([g for g in PROGRAMS[name][0] if re.search(
                    options[-1] if "-f" in options else ".", "%s %s" % (name, g.split()[0]))])
                if not lines or len(lines) != expected:
                    failures.append("%s: %d goals of %s, not %d, say %r:\n%s" %
                                    (case, len(lines), name, expected, said, done.stdout))
    for failure in failures:
        print(failure)
    print("%d of %d cases failed" % (len(set(f.split(":")[0] for f in failures)), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
