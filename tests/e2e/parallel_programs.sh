#!/usr/bin/env bash
# Programs for the parallel path (tests/e2e/parallel): each built with cc and with
# `lorc -optimize -kconc` (linked with liblmp over OpenMP), the latter run on 1 to 4 and 7
# processors, plain and in both test orders of liblmp (reverse, shuffle): output and exit status
# must be cc's every time. A loop the kernel makes concurrent that is not legal shows in the test
# orders on any machine; a hang ends through liblmp's watchdog. Neighbouring regions are merged and
# hoisted: a program forks no more often than it has concurrent loops, and time_stencil (a serial
# time loop around two sweeps between two loops) and region_gaps (neighbouring loops with gap
# statements) fork once, and so does neighbour_loops (two loops, a barrier between). The
# temporaries of private structure members are scalars again (private_members); a structure
# whose members are private over a loop of unknown trip count is local to it (private_structure). doacross: the
# default threshold keeps a synchronized recurrence serial, a threshold of 70 runs it with
# post/wait; row_recurrence: over array parameters, the same in the version under the run-time
# test, while a recurrence loop with an inner loop stays serial. A loop whose line carries the
# comment /* concurrent */ or /* serial */ must be so in the loop table.
# Usage: parallel_programs.sh BIN_DIR SOURCE_DIR [BUILT_DIR]: with BUILT_DIR
# (parallel_fixtures.sh's), the cc runs and the builds come from there.
set -uo pipefail
bin=$1
fixtures=$2/tests/e2e/parallel
built=${3:-}
source "$(dirname "$0")/differential_lib.sh"

export LMP_TEST_TIMEOUT=20
for source_path in "$fixtures"/*.c; do
  name=$(basename "$source_path" .c)
  # Built with minconcurrent 10, the loops fork, so that the test orders run them.
  if ! parallel_program "$source_path" "$built"; then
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
  # gcc's uninitialised-use checks over the printed C name no temporary of the kernel (the
  # locations of a parallel extreme are read only where a processor found one).
  if LC_ALL=C gcc -O1 -Wuninitialized -Wmaybe-uninitialized -fwrapv -fopenmp -S -o /dev/null "LOPT_$name.c" 2>&1 |
      grep -E "warning: '[*&]?_L[A-Za-z0-9_]*[^']*' (is|may be) used uninitialized" >&2; then
    fail "$name: gcc doubts that a kernel temporary is set before it is read"
  fi
  if [ "$name" = neighbour_loops ]; then
    [ "$(awk '/^static void sweep/,/^}/' "LOPT_$name.c" | grep -c '__lmp_fork( PL')" = 1 ] ||
      fail "$name: the two loops of sweep fork more than once"
    grep -q '__lmp_barrier( [0-9]' "LOPT_$name.c" || fail "$name: no barrier between the merged loops"
  fi
  # One synchronized loop: one wait and one post in the printed C, none in the serial routine.
  if [ "$name" = doacross ]; then
    [ "$(grep -c '__lmp_wait_seq( [0-9]' "LOPT_$name.c")" = 1 ] &&
      [ "$(grep -c '__lmp_post_seq( [0-9]' "LOPT_$name.c")" = 1 ] ||
      fail "$name: one post/wait pair wanted"
    awk '/^static void serial_default/,/^}/' "LOPT_$name.c" | grep -q '__lmp_fork( PL' &&
      fail "$name: the loop under the default threshold is concurrent"
  fi
  # Over array parameters: one post of an iteration (the reductions' merges post processor
  # numbers), in the routine of the loop without an inner loop.
  if [ "$name" = row_recurrence ]; then
    [ "$(grep '__lmp_post_seq( [0-9]' "LOPT_$name.c" | grep -vc '_mppid_')" = 1 ] &&
      awk '/^void PLstraight_rows_70_\(/,/^}/' "LOPT_$name.c" | grep '__lmp_post_seq( [0-9]' | grep -vq '_mppid_' ||
      fail "$name: one post of an iteration wanted, in straight_rows_70"
  fi
  # A structure local to its loop as a whole: only the loop that writes each member first forks.
  if [ "$name" = private_structure ]; then
    for routine in spread:1 carried:0 after:0 through:0; do
      [ "$(awk "/^static [a-z]* ${routine%:*}\\(/,/^}/" "LOPT_$name.c" | grep -c '__lmp_fork( PL')" = "${routine#*:}" ] ||
        fail "$name: ${routine%:*} forks other than ${routine#*:} times"
    done
  fi
  # Unexpansion: the members' temporaries no longer need a dimension per loop.
  if [ "$name" = private_members ] && grep -qE '^ *int _L[A-Za-z_]*[0-9]+\[' "LOPT_$name.c"; then
    fail "$name: a member temporary is still an array"
  fi
  # Loops whose line says /* concurrent */ or /* serial */: the loop table's first version of
  # the loop on that line must be concurrent, or must not.
  verdicts=$(awk '/^for / { line = $(NF - 1); sub(/-.*/, "", line); want = 1; next }
                  want && /^ +[0-9]+\. / { print line, (/Concurrent/ ? "concurrent" : "serial"); want = 0 }' "$name.out")
  while read -r line expected_kind; do
    got_kind=$(echo "$verdicts" | awk -v l="$line" '$1 == l { print $2; exit }')
    [ "$got_kind" = "$expected_kind" ] || fail "$name: the loop on line $line is ${got_kind:-missing}, $expected_kind wanted"
  done < <(grep -n -o '/\* \(concurrent\|serial\)' "$name.c" | sed 's|:/\* | |')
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
