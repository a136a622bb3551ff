#!/usr/bin/env bash
# The loop engine over the programs of tests/e2e/parallel: each built with cc, with
# `lorc -optimize` and with `lorc -optimize -kconc`; both kernel builds must print cc's output, and
# the concurrentizing build's loop table must hold the lines listed below for the program (which
# loops became concurrent, and why the others stayed serial); every loop left serial outside the
# concurrent loops must name a reason.
# Usage: loop_engine.sh BIN_DIR SOURCE_DIR [BUILT_DIR]: with BUILT_DIR (parallel_fixtures.sh's),
# the cc runs and concurrentizing builds come from there.
set -uo pipefail
bin=$1
fixtures=$2/tests/e2e/parallel
built=${3:-}
source "$(dirname "$0")/differential_lib.sh"

# program|exact line of its loop table (one row per line).
expected_lines='
matmul|    1. Concurrent & Enhanced Scalar                      1      15-21 "matmul.c"
matmul|    1. Enhanced Scalar                                   3      18-19 "matmul.c"
stencil|    1. Concurrent & Enhanced Scalar                      2      14-15 "stencil.c"
stencil|                Line:16  NC   Too little concurrentizable code.
stencil|                Line:13  NO   Scalar mode determined best.
forward_substitution|                Line:13  NO   Scalar mode determined best.
forward_substitution|                Line:14  NO   Scalar mode determined best.
dot|    1. Concurrent & Enhanced Scalar                      1      14-15 "dot.c"
unsigned_descending|                Line:15  NO   This loop runs serially: the chunk bounds of its unsigned index would wrap.
unsigned_descending|    1. Concurrent & Enhanced Scalar                      1      13-14 "unsigned_descending.c"
routine_types|                Line:15  NO   This loop runs serially: its parallel routine could not name a type it uses.
routine_types|    1. Concurrent & Enhanced Scalar                      1      19-20 "routine_types.c"
hidden_typedef|    1. Concurrent & Enhanced Scalar                      1      16-20 "hidden_typedef.c"
carried|                Line:12  DD   Data dependence involving this line due to variable "a".
transpose|    1. Enhanced Scalar                                   2      14, 16 "transpose.c"
transpose|    1. Concurrent & Enhanced Scalar                      1      14-16 "transpose.c"
recurrence|                Line:14  DD   Data dependence involving this line due to variable "v".
two_pointers|                Original loop split into sub-loops
two_pointers|    3. Concurrent & Enhanced Scalar                      1      10-11 "two_pointers.c"
private_sum|                Line:18  DD   Data dependence involving this line due to variable "b".
private_sum|    1. Concurrent & Enhanced Scalar                      2      16-17 "private_sum.c"
crc_table|    1. Concurrent & Enhanced Scalar                      1      12-13, 15-16, 18, 21-22 "crc_table.c"
value_after|    1. Concurrent & Enhanced Scalar                      1      10, 12-13 "value_after.c"
last_under_if|    1. Concurrent & Enhanced Scalar                      1      13-18 "last_under_if.c"
pointer_walk|    1. Concurrent & Enhanced Scalar                      1      12-13, 15 "pointer_walk.c"
pointer_walk|    1. Concurrent & Enhanced Scalar                      1      16-17 "pointer_walk.c"
iteration_conditions|    1. Enhanced Scalar                                   1      17-19 "iteration_conditions.c"
induction_pointers|    3. Concurrent & Enhanced Scalar                      1      5 "induction_pointers.c"
induction_pointers|    3. Concurrent & Enhanced Scalar                      1      6 "induction_pointers.c"
induction_pointers|    3. Concurrent & Enhanced Scalar                      1      7 "induction_pointers.c"
induction_pointers|                Line:8  DD   Data dependence involving this line due to variable "p".
induction_pointers|    3. Concurrent & Enhanced Scalar                      1      9 "induction_pointers.c"
symbolic_offsets|    1. Concurrent & Enhanced Scalar                      1      11-12 "symbolic_offsets.c"
symbolic_offsets|    1. Concurrent & Enhanced Scalar                      1      19-20 "symbolic_offsets.c"
symbolic_offsets|    1. Concurrent & Enhanced Scalar                      1      27-28 "symbolic_offsets.c"
symbolic_offsets|                Line:36  DD   Data dependence involving this line due to variable "b".
symbolic_offsets|                Line:44  DD   Data dependence involving this line due to variable "b".
coupled_subscripts|    1. Concurrent                                        1      13-15 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent & Enhanced Scalar                      2      23-24 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent                                        1      31-38 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent & Enhanced Scalar                      2      46-47 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent & Enhanced Scalar                      1      54-56 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent & Enhanced Scalar                      2      64-65 "coupled_subscripts.c"
coupled_subscripts|                Line:74  DD   Data dependence involving this line due to variable "t".
coupled_subscripts|    1. Concurrent                                        1      81-83 "coupled_subscripts.c"
coupled_subscripts|    1. Concurrent & Enhanced Scalar                      2      90-91 "coupled_subscripts.c"
triangular_formals|    2. Concurrent                                        1      12-18 "triangular_formals.c"
triangular_formals|    2. Concurrent                                        1      24-26 "triangular_formals.c"
triangular_formals|    2. Concurrent                                        1      32-34 "triangular_formals.c"
forward_substitution|    3. Concurrent & Enhanced Scalar                      3      15-16 "forward_substitution.c"
forward_substitution|    3. Concurrent & Enhanced Scalar                      2      17-18 "forward_substitution.c"
forward_substitution|                Line:16  DD   Data dependence involving this line due to variable "L".
constrained_split|    1. Concurrent & Enhanced Scalar                      1      15-19, 21 "constrained_split.c"
constrained_split|    2. Enhanced Scalar                                   1      15, 20-21 "constrained_split.c"
constrained_split|    1. Concurrent & Enhanced Scalar                      1      28-31, 33, 36 "constrained_split.c"
constrained_split|    3. Enhanced Scalar                                   1      28, 35-36 "constrained_split.c"
constrained_split|    1. Concurrent & Enhanced Scalar                      1      45-48, 50 "constrained_split.c"
constrained_split|    3. Enhanced Scalar                                   1      45, 49-50 "constrained_split.c"
'

# same_run NAME: the program NAME's output and exit status must be cc's.
same_run() {
  local name=$1 got status
  got=$(./"$name")
  status=$?
  [ "$status" = "$expected_status" ] || fail "$name: exit status $status, cc's $expected_status"
  [ "$got" = "$expected" ] || fail "$name: output differs:
$got
expected:
$expected"
}

# unexplained_loops LISTING: the loops of its loop tables that kept an entry, none of them
# concurrent or inside a concurrent loop, with no message saying why (not optimized, a data
# dependence, a non-concurrent statement, not concurrentized).
unexplained_loops() {
  awk '
    function judge() {
      if (head != "" && entries && !parallel && !reason) print head
      head = ""
    }
    /Loop Table/ { judge(); next }
    /^ *Abbreviations Used/ { judge(); next }
    /^(for [^ ]+|while) +[0-9]+ / { judge(); head = $0; entries = parallel = reason = 0; next }
    head == "" { next }
    /^ +[0-9]+\. / { entries = 1; if ($0 ~ /Concurrent/) parallel = 1 }
    /Already in a parallel loop/ { parallel = 1 }
    /^ +(Line:[0-9]+ +)?(NO|DD|NCS|NC) +[^ ]/ { reason = 1 }
    END { judge() }
  ' "$1"
}

for source_path in "$fixtures"/*.c; do
  name=$(basename "$source_path" .c)
  # The concurrentizing build (parallel_program); its files keep the name NAME.concurrent.
  concurrent=0
  if parallel_program "$source_path" "$built"; then
    concurrent=1
    mv "$name.exe" "$name.concurrent"
    cp "LOPT_$name.c" "LOPT_$name.concurrent.c"
    mv "$name.out" "$name.concurrent.out"
  fi
  if "$bin/lorc" -optimize -nocleanup -Fe"$name.serial" "$name.c" > "$name.serial.log" 2>&1; then
    cp "LOPT_$name.c" "LOPT_$name.serial.c"
    same_run "$name.serial"
  else
    fail "$name.serial: lorc failed"
    cat "$name.serial.log" >&2
  fi
  if [ $concurrent = 0 ]; then
    fail "$name.concurrent: lorc failed"
    cat "$name.log" >&2
    continue
  fi
  same_run "$name.concurrent"
  while IFS='|' read -r program line; do
    [ "$program" = "$name" ] || continue
    grep -qxF -- "$line" "$name.concurrent.out" || fail "$name: the loop table lacks the line
$line"
  done <<< "$expected_lines"
  unexplained=$(unexplained_loops "$name.concurrent.out")
  [ -z "$unexplained" ] || fail "$name: loops left serial without a reason in the loop table:
$unexplained"
done
# The two-version loop: a run-time test of the two pointers' ranges chooses the concurrent copy.
# A region shows as its pragmas, or, lowered onto liblmp, as the fork of its microtask.
grep -qE 'pragma parallel region|__lmp_fork\(' LOPT_two_pointers.concurrent.c || fail "two_pointers: no parallel region"
grep -q '^ *} else {' LOPT_two_pointers.concurrent.c || fail "two_pointers: no two-version IF"
finish "loop engine: both builds agree with cc, the loop tables name the concurrent loops"
