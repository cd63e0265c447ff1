#!/usr/bin/env bash
# The fuzz stage and the open-ended search (fuzz/README.md). Every target is built with clang in
# the sanitizer tree build-asan (-DPW_FUZZ=ON, scripts/build.sh), over the libraries its tests use.
#
#   scripts/fuzz.sh [TARGET...]                  every target (or those named) first replays its
#                                                seeds and regression inputs, then runs the fixed
#                                                number of inputs fuzz/runs.txt gives it from a fixed
#                                                seed, with address-space randomisation off, so a
#                                                commit's outcome is the same on every run
#   scripts/fuzz.sh --fixed [TARGET...]          the fixed runs alone: the CI stage, after the ASan
#                                                test stage replayed every input (CTest's
#                                                fuzz_replay_NAME in build-asan)
#   scripts/fuzz.sh --long [SECONDS] [TARGET...]  the open-ended search: every target for SECONDS
#                                                (default 600) with a random seed; new inputs
#                                                collect in build-asan/fuzz-long/NAME/corpus
#   scripts/fuzz.sh --build                      builds the targets only
#
# FUZZ_JOBS targets run at once (default: the number of processors). A fault fails the run and
# names the input that shows it; once fixed, that input goes to fuzz/regressions/NAME/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=ci
seconds=600
replay=1
case ${1:-} in
  --build) mode=build; shift ;;
  --fixed) replay=0; shift ;;
  --long)
    mode=long
    shift
    if [[ ${1:-} =~ ^[0-9]+$ ]]; then
      seconds=$1
      shift
    fi
    ;;
esac
jobs=${FUZZ_JOBS:-$(nproc)}
build="$root/build-asan"
"$root/scripts/build.sh" build-asan -- pwfuzz
[[ $mode == build ]] && exit 0

if (($#)); then
  targets=("$@")
else
  targets=()
  for src in "$root"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$src" _fuzz.cpp)")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export limits_text="-rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536"
failed=0

# Names the reproducers a failed run left in DIR.
reproducers() {
  local name=$1 dir=$2
  grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz oracle failed|.*runtime error)' "$dir/log" | head -5 >&2 || true
  for f in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
    [[ -e "$f" ]] && echo "fuzz: reproducer $f (keep it in fuzz/regressions/$name/ once fixed)" >&2
  done
  return 0
}

# The last status line of a run carries the coverage; the final stats the speed.
report() {
  local name=$1 dir=$2 line cov ft speed runs
  line=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$line")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
  speed=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$dir/log" | tail -1)
  printf '%-18s %9s %8s %8s %8s\n' "$name" "${runs:--}" "${speed:--}" "${cov:--}" "${ft:--}"
}

# The table of what each target ran, and every failed target with its log and reproducers;
# exits 1 when one failed (or an earlier step set `failed`). $1 names the stage in the last line.
summarise() {
  printf '%-18s %9s %8s %8s %8s\n' target runs exec/s cov: ft:
  for name in "${targets[@]}"; do
    report "$name" "$out/$name"
    if [[ $(cat "$out/$name/status") != ok ]]; then
      failed=1
      echo "fuzz: $name FAILED; its log is $out/$name/log" >&2
      reproducers "$name" "$out/$name"
    fi
  done
  ((failed == 0)) || { echo "== $1: FAILED"; exit 1; }
  echo "== $1: no fault"
}

if [[ $mode == long ]]; then
  out="$build/fuzz-long"
  mkdir -p "$out"
  run_long() {
    local name=$1 dir="$out/$1"
    rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
    mkdir -p "$dir/corpus"
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 $limits_text -print_final_stats=1 \
        -artifact_prefix="$dir/" "$dir/corpus" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" \
        >"$dir/log" 2>&1; then
      echo ok >"$dir/status"
    else
      echo failed >"$dir/status"
    fi
  }
  export -f run_long
  export build root out seconds
  echo "== fuzz --long: ${#targets[@]} targets, $seconds s each, $jobs at a time"
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_long {}'
  summarise "fuzz --long"
  exit 0
fi

# The CI stage. The run counts: "NAME RUNS" lines of fuzz/runs.txt.
declare -A runs=()
while read -r name count _; do
  [[ -z $name || $name == \#* ]] && continue
  runs[$name]=$count
done <"$root/fuzz/runs.txt"
for name in "${targets[@]}"; do
  [[ -n ${runs[$name]:-} ]] || { echo "fuzz: $name has no run count in fuzz/runs.txt" >&2; exit 1; }
done

out="$build/fuzz-run"
rm -rf "$out"
mkdir -p "$out"

if ((replay)); then
  echo "== fuzz: replay of the seed corpora and regression inputs"
  for name in "${targets[@]}"; do
    mapfile -t inputs < <(find "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" -type f ! -name '.*' | sort)
    ((${#inputs[@]})) || { echo "fuzz: $name has no seed inputs" >&2; failed=1; continue; }
    if ! "$build/fuzz/fuzz_$name" -timeout=60 -rss_limit_mb=2048 "${inputs[@]}" >"$out/$name.replay" 2>&1; then
      failed=1
      echo "fuzz: replay of $name FAILED at $(grep -E '^Running: ' "$out/$name.replay" | tail -1 | cut -d' ' -f2-)" >&2
      grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz oracle failed)' "$out/$name.replay" | head -3 >&2 || true
    fi
  done
fi

# One target's fixed run: seed 1, its run count, no reload of the corpus folder, new inputs to a
# scratch corpus under build-asan (the seed corpus in the tree stays as it is), one process, the
# addresses the same on every run (setarch -R); a fault leaves its input under fuzz-run/NAME/.
# The time-out only catches a hang: it is far above any input's time.
run_fixed() {
  local name=$1 count=$2 dir="$out/$1"
  mkdir -p "$dir/corpus"
  if setarch "$(uname -m)" -R "$build/fuzz/fuzz_$name" -seed=1 -runs="$count" -reload=0 -timeout=60 \
      $limits_text -print_final_stats=1 -artifact_prefix="$dir/" \
      "$dir/corpus" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" >"$dir/log" 2>&1; then
    echo ok >"$dir/status"
  else
    echo failed >"$dir/status"
  fi
}
export -f run_fixed
export build root out

echo "== fuzz: ${#targets[@]} targets, a fixed number of inputs each from seed 1, $jobs at a time"
for name in "${targets[@]}"; do echo "$name ${runs[$name]}"; done |
  xargs -P "$jobs" -L 1 bash -c 'run_fixed "$0" "$1"'
summarise fuzz
