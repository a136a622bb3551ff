#!/usr/bin/env bash
# Dead-code removal, tested by running programs: code after return, if (0), if (1) ... else, empty
# and one-trip for loops, labels nothing jumps to and IFs inside IFs of the same condition are built with cc and with `lorc -optimize`,
# run, and their outputs compared. The kernel's output (kept with -nocleanup) no longer holds the
# dead statements, the settled branches or the loops.
# Usage: dead_code.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > dead.c <<'C'
#include <stdio.h>

static int after_return(int c) { int x = c; return x * 2; x = 5; return x; }
static int if_zero(int c) { int x = c; if (0) { x = 7; printf("never\n"); } return x + 1; }
static int if_one(int c) { int x; if (1) x = c + 3; else x = c - 3; return x; }
static int empty_for(int n) { int i; for (i = 0; i < n; i++) { } return i; }
/* Empty loops whose symbolic count would wrap in 32 bits: they must keep their loops. */
static int empty_from(int a, int n) { int i; for (i = a; i < n; i++) ; return i; }
static int down_from(int s) { while (s > 100) s -= 3; return s; }
static int empty_const_for(void) { int i; for (i = 0; i < 10; i++) ; return i; }
static int one_trip(int c) { int i, s = c; for (i = 0; i < 1; i++) s = s + i + 4; return s * 10 + i; }
static int unused_label(int c) { int x = c; unused: x = x + 1; return x; }
static int nested_dead(int c) { int x = 0; if (0) { if (c > 1) x = 1; else x = 2; } else { x = c * 5; } return x; }
static int live_loop(int n) { int i, s = 0; for (i = 0; i < n; i++) s += i; return s; }
/* The inner IF repeats the outer condition: settled for a plain variable, kept for a volatile one. */
volatile int v = 1;
static int same_volatile(void) { int x = 0; if (v) { if (v) x = 1; else x = 2; } return x; }
static int same_plain(int c) { int x = 0; if (c) { if (c) x = 1; else x = 2; } return x; }

int main(void)
{
  int k;
  for (k = -2; k < 5; k++)
    printf("%d %d %d %d %d %d %d %d %d %d %d\n", after_return(k), if_zero(k), if_one(k), empty_for(k),
           empty_const_for(), one_trip(k), unused_label(k), nested_dead(k), live_loop(k), same_volatile(),
           same_plain(k));
  printf("%d %d %d\n", empty_from(5, -2147483647 + 1), down_from(-2147483647 + 50),
         down_from(1000));
  return 0;
}
C

reference dead.c
if build_and_compare optimized dead.c; then
  out=LOPT_optimized.c
  body() { sed -n "/^static int $1\b/,/^}/p" "$out"; }
  # name, a text that must be gone from the function
  while read -r f gone; do
    b=$(body "$f")
    [ -n "$b" ] || { fail "$f: not found in the kernel's output"; continue; }
    if grep -qF -- "$gone" <<< "$b"; then fail "$f: still holds [$gone]"; fi
  done <<'T'
after_return x = 5
if_zero never
if_one c - 3
if_one if (
empty_const_for for (
one_trip for (
unused_label unused:
nested_dead x = 1
nested_dead x = 2
same_plain x = 2
T
  # The final value is assigned, or forward substitution has carried it into the return.
  grep -Eq "i = 10;|return 10;" <<< "$(body empty_const_for)" || fail "empty_const_for: final value i = 10 expected"
  grep -qF "for (" <<< "$(body live_loop)" || fail "live_loop: the loop must stay"
  # An empty loop goes only where its count is a known constant: a symbolic count can wrap.
  grep -qF "for (" <<< "$(body empty_from)" || fail "empty_from: the loop must stay"
  grep -qF "x = 2" <<< "$(body same_volatile)" || fail "same_volatile: a volatile condition must not be settled"
fi

finish "dead code: all agree"
