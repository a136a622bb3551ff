#!/usr/bin/env bash
# DO-loop validation, tested by running programs: C for loops whose limit changes, whose index is
# assigned, that run on unsigned indexes up and down or take their limit from a structure member
# are built with cc and with `lorc -optimize` (the real kernel), run and their outputs and
# statuses compared; the kernel's output (kept with -nocleanup) shows which stayed for loops.
# Usage: doloop_validation.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > loops.c <<'C'
#include <stdio.h>

struct range { int lo; int hi; int seen; };

/* The limit decremented inside the loop: a WHILE loop. */
static int shrink(int n) { int i, s = 0; for (i = 0; i < n; i++) { s += i; n--; } return s * 100 + i; }
/* The index assigned inside the loop: a WHILE loop. */
static int jump(int n) { int i, s = 0; for (i = 0; i < n; i++) { s += i; if (i == 3) i = 6; } return s * 100 + i; }
/* Unsigned up with constant bounds: stays counted on a signed twin. */
static unsigned uup(void) { unsigned u, s = 0; for (u = 0; u < 10; u++) s += u; return s * 100 + u; }
/* Unsigned down: a WHILE loop. */
static unsigned udown(void) { unsigned u, s = 0; for (u = 9; u > 0; u--) s += u; return s * 100 + u; }
/* The limit from a member; another member assigned: stays counted; the limit member: WHILE. */
static int member(struct range *r) { int i, s = 0; struct range q = *r;
    for (i = q.lo; i < q.hi; i++) { s += i; q.seen = i; } return s * 100 + q.seen; }
static int member2(struct range *r) { int i, s = 0; struct range q = *r;
    for (i = q.lo; i < q.hi; i++) { s += i; if (i == 2) q.hi = 4; } return s * 100 + i; }

int main(void)
{
    struct range r = { 1, 9, 0 };
    printf("shrink %d %d\n", shrink(10), shrink(0));
    printf("jump %d %d\n", jump(10), jump(2));
    printf("uup %u udown %u\n", uup(), udown());
    printf("member %d %d\n", member(&r), member2(&r));
    return 7;
}
C

cc -w -fwrapv loops.c -o reference
set +e
expected=$(./reference)
expected_status=$?
set -e

if ! "$bin/lorc" -optimize -nocleanup -kunroll=1 -Feoptimized loops.c > lorc.log 2>&1; then
  fail "lorc failed"
  cat lorc.log >&2
else
  set +e
  got=$(./optimized)
  status=$?
  set -e
  [ "$got" = "$expected" ] || fail "output differs:
$got
expected:
$expected"
  [ "$status" = "$expected_status" ] || fail "status $status, expected $expected_status"
  grep -q 'while ( i < n )' LOPT_loops.c || fail "shrink: no WHILE loop"
  # The member bounds are read into temporaries before the loop, since the body stores into q.
  grep -q 'for ( i = _Lii[0-9]*; i<_Lii[0-9]*; i++ )' LOPT_loops.c || fail "member: not a for loop"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
