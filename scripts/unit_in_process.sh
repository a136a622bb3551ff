#!/usr/bin/env bash
# Runs each unit-test program of a build (BUILD_DIR/bin/test_*) once as a single process, its tests
# in shuffled order, so that a test that leans on state another test left behind fails here even
# though it passes alone under CTest. The shuffle seed is LOR_TEST_SEED (default 1), so a failing
# order can be run again. Standard output goes to a log file (tests must not assume a terminal):
# BUILD_DIR/unit_in_process/<program>.log.
#
# Prints one line per program (name, result, time) and, for each program that failed, the FAILED
# lines of its log (or the log's end, when it stopped before GoogleTest's summary). Exits nonzero
# when any program failed.
#
#   usage: scripts/unit_in_process.sh BUILD_DIR
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$1
seed=${LOR_TEST_SEED:-1}
if ! [[ $seed =~ ^[0-9]+$ ]]; then
  echo "$0: LOR_TEST_SEED must be a number, not '$seed'" >&2
  exit 2
fi

shopt -s nullglob
programs=("$build_dir"/bin/test_*)
if [ ${#programs[@]} -eq 0 ]; then
  echo "$0: no unit-test programs in $build_dir/bin" >&2
  exit 2
fi

log_dir=$build_dir/unit_in_process
mkdir -p "$log_dir"

echo "unit-test programs as one process each, shuffled with seed $seed"
failed=()
for program in "${programs[@]}"; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  # The corpus program runs whole programs through the kernel and the host compiler; CTest runs it
  # under its own label, and it holds no unit tests.
  [ "$name" = test_corpus ] && continue
  log=$log_dir/$name.log
  start=$EPOCHREALTIME
  LC_ALL=C "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1
  rc=$?
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  if [ $rc -eq 0 ]; then
    result=passed
  else
    result="FAILED ($rc)"
    failed+=("$name")
  fi
  printf '%-24s %-12s %7ss\n' "$name" "$result" "$took"
done

if [ ${#failed[@]} -eq 0 ]; then
  exit 0
fi
for name in "${failed[@]}"; do
  log=$log_dir/$name.log
  echo "--- $name (seed $seed, log $log)"
  if grep -q '^\[  FAILED  \]' "$log"; then
    # The summary repeats each failed test; show each once.
    grep '^\[  FAILED  \]' "$log" | sed 's/ ([0-9]* ms)$//' | awk '!seen[$0]++'
  else
    echo "(no FAILED line: the program stopped early; the end of its log follows)"
    tail -n 20 "$log"
  fi
done
exit 1
