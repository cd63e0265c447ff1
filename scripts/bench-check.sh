#!/usr/bin/env bash
# Checks every declared speed and memory goal of every benchmark program (not run in CI):
#
#   scripts/bench-check.sh [-r REPETITIONS] [-f REGEX] [-b BUILD_DIR] [-s] [-n]
#
# It first builds the benchmark programs (the target pwbench) in BUILD_DIR, by default the tree
# build/ (scripts/build.sh: clang, -O2), whose libraries are the ones pwhost, the module and the
# tests use, and checks that the programs declare the goals scripts/bench_goals.py reads from
# their sources. Each program in
# BUILD_DIR/bench then runs the rows its goals name (PW_GOAL_* beside the rows,
# bench/support/bench_goals.h), REPETITIONS times each (default 5), the rows' repetitions run in
# turns in a random order, and prints each goal with its figure (a ratio of medians, or a counter's
# median), the goal and its verdict. -f keeps the goals whose line ("PROGRAM MEASURED / BASELINE",
# or "PROGRAM ROW [COUNTER]") REGEX finds something in. -s runs each goal's rows in a process of
# their own (by default a program runs all its selected rows in one process, in turns: a row then
# runs after others that made millions of windows or left the heap in pieces, which moves some
# ratios by 2x; -s takes that out, at the cost of each program's set-up once per goal). -n lists
# the goals from the sources (scripts/bench_goals.py), without building or running anything. The rows as measured go to the standard error and to
# BUILD_DIR/bench-check/PROGRAM.json. A program that does not finish (a crash, a signal, an exit
# status other than 0 and 1) is named with its exit, and every goal it was to check counts as not
# run, also a verdict it printed before it ended. A row that threw ends with its error while its
# program goes on (bench/support/guarded_rows.cpp): the goals that name it count as not run, naming
# the error. The exit status is 1 when a goal is missed or did not run (a row that needs the
# browser engine skips without it).
#
# The verdicts hold on a quiet machine only: no build or test running beside it (a load average
# well under the number of processors; the script prints it before and after), the machine the
# goals were set on or one like it. On a loaded machine the ratios of rows that touch much memory
# or wait on the disk or the engine move by 2x and more between runs; read those as noise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repetitions=5
filter=
build=build
list=0
separate=0
while getopts "r:f:b:snh" option; do
  case $option in
    r) repetitions=$OPTARG ;;
    f) filter=$OPTARG ;;
    b) build=$OPTARG ;;
    n) list=1 ;;
    s) separate=1 ;;
    *)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 2
      ;;
  esac
done
if ((list)); then
  exec "$root/scripts/bench_goals.py" "$filter"
fi
"$root/scripts/build.sh" "$build" -- pwbench >&2
bench_dir=$root/$build/bench
out_dir=$root/$build/bench-check
programs=("$bench_dir"/bench_*)
if [[ ! -x ${programs[0]} ]]; then
  echo "no benchmark programs in $bench_dir" >&2
  exit 2
fi
# The goal lines ("PROGRAM GOAL <= BOUND") of program $1 whose goal (the line without its bound)
# the regular expression $2 finds something in, as the program's own --pw_check_filter selects.
goal_lines() {
  local line
  "$1" --pw_goals | while IFS= read -r line; do
    if [[ -z $2 ]] || grep -qE -- "$2" <<<"${line% <= *}"; then echo "$line"; fi
  done
}
selected_goals() { goal_lines "$1" "$filter"; }
# How a program that did not finish ended, from its exit status $1.
ending() {
  if (($1 > 128)); then echo "exit status $1, signal $(kill -l $(($1 - 128)) 2>/dev/null || echo $(($1 - 128)))"
  else echo "exit status $1"; fi
}
# Goal lines on the standard input as verdict lines "NOT RUN (REASON $1)", laid out as the
# programs lay out theirs.
not_run() {
  local line goal
  while IFS= read -r line; do
    goal=${line% <= *}
    printf '%-19s %-70s %-32s %-8s %s\n' "${goal%% *}" "${goal#* }" "" "<= ${line##* <= }" "NOT RUN ($1)"
  done
}
# The programs' goals are the ones their sources declare (the listing above reads the sources).
if ! diff <(for p in "${programs[@]}"; do "$p" --pw_goals; done) <("$root/scripts/bench_goals.py") >&2; then
  echo "the benchmark programs' goals (<) differ from those scripts/bench_goals.py reads in bench/*.cpp (>)" >&2
  exit 2
fi
mkdir -p "$out_dir"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors); $repetitions repetitions, rows in turns"
status=0
results=$(mktemp)
run=$(mktemp)
trap 'rm -f "$results" "$run"' EXIT
for p in "${programs[@]}"; do
  name=$(basename "$p")
  # A program none of whose goals the filter selects is not started.
  if [[ -n $filter && -z $(selected_goals "$p") ]]; then continue; fi
  # The filters to run the program with: the one given, or with -s each selected goal's own line
  # (its bound taken off, the regular expression's special characters escaped).
  selections=("$filter")
  if ((separate)); then
    mapfile -t selections < <(selected_goals "$p" | sed 's/ <= [^ ]*$//; s/[][\.^$|?*+(){}]/\\&/g; s/^/^/; s/$/$/')
  fi
  part=0
  for selection in "${selections[@]}"; do
    code=0
    out=$out_dir/$name.json
    if ((separate)); then out=$out_dir/$name.$((part++)).json; fi
    (cd "$root" && "$p" --pw_check ${selection:+"--pw_check_filter=$selection"} \
      --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_out="$out" --benchmark_out_format=json) | tee "$run" || code=$?
    if ((code == 0 || code == 1)); then
      cat "$run" >>"$results"
    else
      # It did not finish: none of its goals was checked to its end.
      how="$name did not finish: $(ending "$code")"
      echo "$how; its goals count as not run"
      goal_lines "$p" "$selection" | not_run "$how" | tee -a "$results"
    fi
    if ((code != 0)); then status=1; fi
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== $(grep -c ' met$' "$results" || true) met, $(grep -c ' MISSED$' "$results" || true) missed, $(grep -c ' NOT RUN (' "$results" || true) not run"
exit $status
