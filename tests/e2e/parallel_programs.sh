#!/usr/bin/env bash
# Programs for the parallel path (tests/e2e/parallel): each built with cc and with
# `lorc -optimize -kconc` (linked with liblmp over OpenMP), the latter run on 1 to 4 and 7
# processors, plain and in both test orders of liblmp (reverse, shuffle): output and exit status
# must be cc's every time. A loop the kernel makes concurrent that is not legal shows in the test
# orders on any machine; a hang ends through liblmp's watchdog. Neighbouring regions are merged and
# hoisted: a program forks no more often than it has concurrent loops, and time_stencil (a serial
# time loop around two sweeps between two loops) and region_gaps (neighbouring loops with gap
# statements) fork once. The temporaries of private structure members are scalars again
# (private_members).
# Usage: parallel_programs.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1
fixtures=$2/tests/e2e/parallel
source "$(dirname "$0")/differential_lib.sh"

export LMP_TEST_TIMEOUT=20
for source_path in "$fixtures"/*.c; do
  name=$(basename "$source_path" .c)
  cp "$source_path" "$name.c"
  cc -w -fwrapv "$name.c" -o "$name.ref"
  expected=$(./"$name.ref")
  expected_status=$?
  # The programs are small: minconcurrent 10 (1,000 units of work) keeps their loops forking, so
  # that the test orders run them.
  if ! "$bin/lorc" -optimize -kconc -kminconcurrent=10 -nocleanup -Fe"$name.exe" "$name.c" > "$name.log" 2>&1; then
    fail "$name: lorc -optimize -kconc failed"
    cat "$name.log" >&2
    continue
  fi
  # Merged and hoisted regions: fewer forks than concurrent loops (each of which would fork a team
  # of its own without merging), and the exact count where the program's loops all join.
  forks=$(grep -c '__lmp_fork( PL' "LOPT_$name.c")
  loops=$(grep -c '^ *[0-9]*\. Concurrent' "$name.out")
  case $name in
    time_stencil|region_gaps)
      [ "$forks" = 1 ] && [ "$loops" -gt 1 ] ||
        fail "$name: $forks forks for $loops concurrent loops, one wanted";;
  esac
  [ "$forks" -le "$loops" ] || fail "$name: $forks forks for $loops concurrent loops"
  # Unexpansion: the members' temporaries no longer need a dimension per loop.
  if [ "$name" = private_members ] && grep -qE '^ *int _L[A-Za-z_]*[0-9]+\[' "LOPT_$name.c"; then
    fail "$name: a member temporary is still an array"
  fi
  for threads in 1 2 3 4 7; do
    for order in "" reverse shuffle; do
      got=$(OMP_NUM_THREADS=$threads LMP_TEST_ORDER=$order LMP_TEST_SEED=$threads timeout 120 ./"$name.exe")
      status=$?
      [ "$status" = "$expected_status" ] ||
        fail "$name on $threads processors ${order:-(plain)}: status $status, cc's $expected_status"
      [ "$got" = "$expected" ] ||
        fail "$name on $threads processors ${order:-(plain)}: output differs:
$got
expected:
$expected"
    done
  done
done
finish "parallel programs: every build agrees with cc"
