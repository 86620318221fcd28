#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan and UBSan) and runs each on
# its committed corpus, fuzz/corpus/<target>/, for a fixed budget, all at once. Prints
# the executions of each target and a final line; exits non-zero on any finding and
# names the reproducer, which libFuzzer writes under build/fuzz/runs/<target>/.
#
#   scripts/fuzz.sh                  20 s per target (the CI run)
#   scripts/fuzz.sh -t 3600          the longer run: an hour per target
#   scripts/fuzz.sh -t 600 data_path one target
#
# New inputs that a run finds go to build/fuzz/runs/<target>/corpus, never into the
# committed corpus, and later runs start from them too. Under scripts/test.sh the logs
# and reproducers go to the test run's own folder instead, so that two runs at once
# never read or delete each other's.
source "$(dirname "$0")/lib/help.bash"
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
if [ "${1:-}" = "-t" ]; then
  seconds="$2"
  shift 2
fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

mkdir -p build
if ! scripts/locked-build.sh fuzz -j "${LARKSPAN_TEST_JOBS:-$(nproc)}" >build/fuzz-build.log 2>&1; then
  cat build/fuzz-build.log >&2
  echo "fuzz: the fuzz targets did not build" >&2
  exit 1
fi

build=build/fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Where each target's log and reproducers go.
scratch="${LARKSPAN_TEST_RUN_DIR:+$LARKSPAN_TEST_RUN_DIR/fuzz}"
scratch="${scratch:-$build/runs}"
declare -A pids
for target in "${targets[@]}"; do
  run="$scratch/$target"
  mkdir -p "$run" "$build/runs/$target/corpus"
  rm -f "$run"/crash-* "$run"/leak-* "$run"/timeout-* "$run"/oom-*
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$run/" "$build/runs/$target/corpus" "fuzz/corpus/$target" >"$run/log" 2>&1 &
  pids[$target]=$!
done

total=0
faults=0
for target in "${targets[@]}"; do
  run="$scratch/$target"
  status=0
  wait "${pids[$target]}" || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log" | tail -n1)
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$run/log" | tail -n1)
  executions=${executions:-0}
  total=$((total + executions))
  reproducer=$(ls "$run"/crash-* "$run"/leak-* "$run"/timeout-* "$run"/oom-* 2>/dev/null | head -n1 || true)
  if [ "$status" -eq 0 ] && [ -z "$reproducer" ]; then
    printf 'fuzz: %-20s %12s executions, no fault\n' "$target" "$executions"
  else
    faults=$((faults + 1))
    printf 'fuzz: %-20s %12s executions, FAULT (exit %s)\n' "$target" "$executions" "$status"
    grep -E 'property broken|ERROR: |runtime error|SUMMARY' "$run/log" | head -n5 | sed 's/^/      /'
    printf '      reproducer: %s   (log: %s)\n' "${reproducer:-none written}" "$run/log"
    printf '      replay: %s %s\n' "$build/fuzz/${target}_fuzz" "${reproducer:-<input>}"
  fi
done

if [ "$faults" -eq 0 ]; then
  echo "fuzz: ${#targets[@]} targets, $total executions in ${seconds} s each, no fault found"
else
  echo "fuzz: ${#targets[@]} targets, $total executions in ${seconds} s each, $faults with a fault"
  exit 1
fi
