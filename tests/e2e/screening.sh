#!/usr/bin/env bash
# Loop candidate screening and parallel region directives through the kernel with -conc
# (tests/e2e/screening): the loop table names each loop's reason; a transfer into or out of a
# region is an error that ends the unit (its message on the error stream, exit status 2 as for
# every error); well-formed regions, with an unlisted assigned scalar (978) and a last-local pfor
# index, build with lorc -optimize -kconc and print what cc's build prints, on 1 and 4 processors
# and in liblmp's test orders; a math library call keeps its loop serial unless a directive waives
# its effects, and the listing names that directive.
# Usage: screening.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1
fixtures=$2/tests/e2e/screening
source "$(dirname "$0")/differential_lib.sh"

# expect_line FILE TEXT: the file holds the line (fixed text).
expect_line() {
  grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}

cp "$fixtures"/*.c .

# The loop table's reasons.
if "$bin/lorckern" -conc -list=reasons.lst -cmp=reasons_out.c reasons.c > reasons.log 2>&1; then
  expect_line reasons.lst 'Line:7  NO   This loop contains an unoptimizable call to "f".'
  expect_line reasons.lst 'Line:7  NO   This statement contains an unoptimizable call to "f".'
  expect_line reasons.lst 'Line:12  NO   One or more branches out of or into loop inhibited loop-optimization.'
  expect_line reasons.lst 'Line:13  NO   This statement inhibits loop-optimization because of branches out of or into loop.'
  expect_line reasons.lst 'Line:23  NO   This loop contains one or more non-optimizable statements.'
  expect_line reasons.lst 'Line:24  NO   This statement contains attributes that inhibit loop-optimization.'
  # A double index makes no DO loop: the WHILE loop is never optimized.
  expect_line reasons.lst 'Line:36  NO   This statement contains attributes that inhibit loop-optimization.'
  # The plain loop has no screening reason; over the arrays' 100 elements (its trip estimate) it
  # is too little work to run concurrently.
  expect_line reasons.lst 'Line:31  NC   Too little concurrentizable code.'
  # Its unrolling messages (SO) aside.
  [ "$(grep 'Line:31 ' reasons.lst | grep -vc ' SO ')" = 1 ] || fail "the plain loop at line 31 has another message"
else
  fail "the kernel failed on reasons.c"
  cat reasons.log >&2
fi

# Transfers into and out of a region.
for case in "region_out:Transfer out of PARALLEL REGION is prohibited." \
            "region_in:Transfer into PARALLEL REGION is prohibited."; do
  name=${case%%:*}
  text=${case#*:}
  "$bin/lorckern" -conc -cmp="${name}_out.c" "$name.c" > "$name.log" 2>&1
  status=$?
  [ "$status" = 2 ] || fail "$name: exit status $status, not 2"
  expect_line "$name.log" "$text"
  expect_line "$name.log" "1 error in file $name.c"
done

# Well-formed regions keep cc's output.
export LMP_TEST_TIMEOUT=20
for name in region_shared region_last_local region_routine_type; do
  reference "$name.c"
  build_and_compare "$name.exe" "$name.c" -kconc || continue
  for threads in 1 4; do
    for order in "" reverse shuffle; do
      got=$(OMP_NUM_THREADS=$threads LMP_TEST_ORDER=$order LMP_TEST_SEED=$threads timeout 60 ./"$name.exe")
      [ "$got" = "$expected" ] || fail "$name on $threads processors ${order:-(plain)}: output differs"
    done
  done
done
expect_line region_shared.exe.log 'Assigned scalar variable "t" is SHARED by default.'

# Math library calls: sqrt keeps its loop serial (errno, read after it, stays cc's) and the listing
# names the directive that waives it; the loop of cos, under that directive, runs concurrently.
reference math_calls.c -lm
if build_and_compare math_calls.exe math_calls.c -kconc -kminconcurrent=10 -lm; then
  expect_line math_calls.out 'Line:9  NO   This loop contains an unoptimizable call to "sqrt".'
  expect_line math_calls.out 'Line:9  INF  "#pragma _LOR no side effects (sqrt)" lets this call run concurrently (its errno is then not kept).'
  expect_line math_calls.out '    1. Concurrent & Enhanced Scalar                      1      10 "math_calls.c"'
  grep -q 'no side effects (cos)' math_calls.out && fail "math_calls: the listing names the directive for cos, which has it"
  for threads in 1 4; do
    got=$(OMP_NUM_THREADS=$threads timeout 60 ./math_calls.exe)
    [ "$got" = "$expected" ] || fail "math_calls on $threads processors: output differs"
  done
fi

finish "screening: reasons listed, region transfers refused, regions agree with cc"
