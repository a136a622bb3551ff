#!/usr/bin/env bash
# The parallel runtime alone: lmp_runtime_cases.c built with gcc -fopenmp against liblmp.a, each
# case run on 1 to 4 and 7 processors, plain and in both test orders.
# Usage: lmp_runtime.sh LIBLMP_ARCHIVE LMP_INCLUDE_DIR
set -u
archive=$1
include=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
note() { echo "FAIL: $*" >&2; fail=1; }

gcc -std=gnu11 -O1 -fopenmp -I"$include" "$here/lmp_runtime_cases.c" "$archive" -o "$work/cases" || exit 1

orders=(normal reverse shuffle)
run_case() {  # threads order case -> status, output in $work/out, $work/err
  local threads=$1 order=$2 name=$3
  local test_order=
  [ "$order" = normal ] || test_order=$order
  OMP_NUM_THREADS=$threads LMP_EXPECT_NPR=$threads LMP_TEST_ORDER=$test_order LMP_TEST_SEED=${4:-1} \
    LMP_TEST_TIMEOUT=${LMP_TEST_TIMEOUT:-20} timeout 60 "$work/cases" $name >"$work/out" 2>"$work/err"
}

for threads in 1 2 3 4 7; do
  for order in "${orders[@]}"; do
    run_case "$threads" "$order" "arguments onep locks barriers sequences nested order" ||
      note "on $threads processors ($order): $(head -5 "$work/err")"

    # The test orders run the processors in their order; the shuffle is the same for one seed.
    ids=$(head -1 "$work/out")
    sorted=$(echo $ids | tr ' ' '\n' | sort -n | tr '\n' ' ')
    [ "$sorted" = "$(seq 0 $((threads - 1)) | tr '\n' ' ')" ] || note "order on $threads ($order): ids '$ids'"
    case $order in
      reverse) [ "$ids" = "$(seq $((threads - 1)) -1 0 | tr '\n' ' ')" ] || note "reverse order on $threads: '$ids'" ;;
      shuffle)
        run_case "$threads" shuffle "arguments onep locks barriers sequences nested order"
        [ "$(head -1 "$work/out")" = "$ids" ] || note "shuffle on $threads not repeatable"
        ;;
    esac
    # An illegal parallel loop shows in reverse order on any machine.
    if [ "$order" = reverse ] && [ "$threads" -gt 1 ]; then
      grep -qx "chain end 64" "$work/out" && note "reverse order on $threads: the illegal chain loop gave the serial result"
    fi
    if [ "$threads" = 1 ]; then
      grep -qx "chain end 64" "$work/out" || note "one processor: the chain loop is not serial"
    fi
  done
done

# Shuffles differ between seeds (over seven processors, some seed of ten differs from seed 1).
run_case 7 shuffle order 1
first=$(head -1 "$work/out")
differs=0
for seed in 2 3 4 5 6 7 8 9 10 11; do
  run_case 7 shuffle order "$seed"
  if [ "$(head -1 "$work/out")" != "$first" ]; then
    differs=1
    break
  fi
done
[ "$differs" = 1 ] || note "the shuffle ignores LMP_TEST_SEED"

# Hangs end in bounded time with a message and status 125 in test mode.
for order in reverse shuffle; do
  for threads in 1 3; do
    start=$(date +%s)
    run_case "$threads" "$order" never_posted
    status=$?
    [ "$status" = 125 ] || note "never_posted on $threads ($order): status $status"
    grep -q "every processor waits and none can go on" "$work/err" || note "never_posted ($order): '$(cat "$work/err")'"
    [ $(( $(date +%s) - start )) -lt 10 ] || note "never_posted ($order) took too long"
  done
  LMP_TEST_TIMEOUT=1 run_case 2 "$order" spin
  status=$?
  [ "$status" = 125 ] || note "spin ($order): status $status"
  grep -q "no progress for 1 seconds" "$work/err" || note "spin ($order): '$(cat "$work/err")'"
done
# Without the test mode the spinning processor is released by the other.
run_case 2 normal spin || note "spin without the test mode"
# A misspelt test order is refused rather than ignored.
OMP_NUM_THREADS=2 LMP_TEST_ORDER=revrse "$work/cases" onep 2>"$work/err"
[ $? = 2 ] && grep -q "must be reverse or shuffle" "$work/err" || note "a bad LMP_TEST_ORDER is not refused"

[ "$fail" = 0 ] && echo "lmp runtime: all cases hold"
exit "$fail"
