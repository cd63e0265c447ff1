#!/usr/bin/env python3
"""scripts/bench-check.sh counts every goal: run in a copy of the script with stand-ins for the
build, the goals' listing and the benchmark programs (shell scripts that answer --pw_goals and
--pw_check as the programs do), a program that does not finish (a crash, an exit status of its
own) is named with its exit, and each goal it was to check counts as not run, also one whose
verdict it printed before it ended; the programs after it still run, and the summary's counts add
up to every goal selected. Beside them runs a real program built with every program's main (the
planted program of bench/CMakeLists.txt): its rows whose set-up or loop throws count as not run,
naming what they threw, its row after them still runs, and its folder of files is gone once it has
ended, also when it aborts.

    scripts/bench_check_test.py ROOT PLANTED_PROGRAM
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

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
# The real program, under the name the script runs it by, and what its check must say: the goals
# of its rows that throw are not run, naming what the row threw; its row that runs meets its goal.
PLANTED = "bench_planted"
PLANTED_SAYS = ["NOT RUN (BM_SetUpThrows: it threw: the planted set-up failed)",
                "NOT RUN (BM_LoopThrows/iterations:10: it threw: the planted loop failed at its third iteration)"]
PLANTED_MET = "BM_Runs/iterations:10 [ran]"
ABRT = "exit status 134, signal ABRT"


def make_clone(scratch, root, planted):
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
    program = os.path.join(clone, "build", "bench", PLANTED)
    os.makedirs(os.path.dirname(program), exist_ok=True)
    shutil.copy(planted, program)
    listing += subprocess.run([program, "--pw_goals"], stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()
    files[os.path.join(clone, "scripts", "bench_goals.py")] = "#!/bin/sh\ncat <<'EOF'\n%s\nEOF\n" % "\n".join(listing)
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    return clone


# Each case: the script's options, the counts its summary must say (met, missed, not run), the
# programs that must be named as not finished with their exit, and the environment it runs in
# (where PW_PLANTED_ROWS_ABORT makes the real program abort in its row that runs).
CASES = [
    ([], (4, 1, 7), {"bench_b": SEGV, "bench_c": SEGV, "bench_d": "exit status 2"}, {}),
    (["-s"], (4, 1, 7), {"bench_b": SEGV, "bench_c": SEGV, "bench_d": "exit status 2"}, {}),
    (["-f", "bench_b|BM_E1"], (1, 0, 3), {"bench_b": SEGV}, {}),
    (["-s", "-f", "BM_B2|BM_C1"], (0, 0, 2), {"bench_b": SEGV, "bench_c": SEGV}, {}),
    (["-f", PLANTED], (0, 0, 3), {PLANTED: ABRT}, {"PW_PLANTED_ROWS_ABORT": "1"}),
]


def goals_of(name, clone):
    """A program's goals as its lines name them (the row, or the rows and the counter)."""
    if name in PROGRAMS:
        return [g.split()[0] for g in PROGRAMS[name][0]]
    listing = subprocess.run([os.path.join(clone, "build", "bench", name), "--pw_goals"], stdout=subprocess.PIPE,
                             text=True, check=True).stdout.splitlines()
    return [line.split(" ", 1)[1].rsplit(" <= ", 1)[0] for line in listing]


def folders_left(tmp):
    """The benchmark folders left in the temporary folder once every process that could remove them
    has ended: a program that aborted leaves its folder to a remover of its own, which ends when it
    has removed it (waited for as a hang is, far beyond its time)."""
    deadline = time.monotonic() + 120
    while True:
        left = [n for n in os.listdir(tmp) if n.startswith("pwbench-")]
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


def main():
    root = os.path.abspath(sys.argv[1])
    planted = os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clone = make_clone(scratch, root, planted)
        tmp = os.path.join(scratch, "tmp")
        os.makedirs(tmp)
        for options, (met, missed, not_run), ended, extra in CASES:
            env = dict(os.environ, TMPDIR=tmp, **extra)
            done = subprocess.run(["bash", os.path.join(clone, "scripts", "bench-check.sh"), "-r", "1", *options],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, env=env)
            case = "bench-check.sh %s%s" % (" ".join(options), " (%s)" % " ".join(extra) if extra else "")
            summary = "== %d met, %d missed, %d not run" % (met, missed, not_run)
            if summary not in done.stdout.splitlines():
                failures.append("%s: its summary is not %r:\n%s" % (case, summary, done.stdout))
            if done.returncode != 1:
                failures.append("%s exited %d, not 1:\n%s" % (case, done.returncode, done.stderr))
            for name, exit_text in ended.items():
                said = "%s did not finish: %s" % (name, exit_text)
                lines = [l for l in done.stdout.splitlines() if "NOT RUN (%s)" % said in l]
                expected = len([g for g in goals_of(name, clone) if re.search(
                    options[-1] if "-f" in options else ".", "%s %s" % (name, g))])
                if not lines or len(lines) != expected:
                    failures.append("%s: %d goals of %s, not %d, say %r:\n%s" %
                                    (case, len(lines), name, expected, said, done.stdout))
            # The real program's rows that throw: not run, naming what they threw; its row that runs
            # runs after them or before, in the same process.
            if PLANTED not in ended and re.search(options[-1] if "-f" in options else ".", PLANTED):
                lines = [l for l in done.stdout.splitlines() if l.startswith(PLANTED + " ")]
                for says in PLANTED_SAYS:
                    if len([l for l in lines if l.endswith(says)]) != 1:
                        failures.append("%s: no goal of %s says %r:\n%s" % (case, PLANTED, says, done.stdout))
                if len([l for l in lines if PLANTED_MET in l and l.endswith(" met")]) != 1:
                    failures.append("%s: the goal of %s's row that runs is not met:\n%s" %
                                    (case, PLANTED, done.stdout))
            left = folders_left(tmp)
            if left:
                failures.append("%s: the benchmark folders %s were left in %s" % (case, left, tmp))
    for failure in failures:
        print(failure)
    print("%d of %d cases failed" % (len(set(f.split(":")[0] for f in failures)), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
