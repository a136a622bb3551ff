#!/usr/bin/env bash
# Peeling of wrap-around variables through the whole kernel, tested by running programs: loops
# whose body reads a variable before assigning it from the index, built with cc and with
# `lorc -optimize`, run and compared over every pair of bounds -3..9 (zero- and one-trip loops
# among them), steps 1 to 4 and bounds near the ends of the int range. The printed C shows the
# copied first trip, its guard and the rewritten reads; the shapes that must stay, stay; the
# listing carries the peeling messages.
# Usage: peeling.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > peel.c <<'C'
#include <stdio.h>
#include <limits.h>

int a[64], b[64], c[64];
int bump(int v) { return v + 1; }

/* Peeled. */
int example(int n) { int i, j = 7; for (i = 1; i <= n; i++) { a[i] = b[j]; c[i] = 0; j = i; } return i * 100 + j; }
#define STEPPED(name, s) \
  int name(int l, int u) { int i, j = 9; for (i = l; i <= u; i += s) { a[i & 63] = b[j & 63]; c[i & 63] = j; j = i; } return i * 100 + j; }
STEPPED(step1, 1)
STEPPED(step2, 2)
STEPPED(step3, 3)
STEPPED(step4, 4)
int offset(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; c[i & 63] = j; j = i + 2; } return i * 100 + j; }
int invariant(int l, int u, int m) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63] + m; c[i & 63] = 1; j = i + m; } return i * 100 + j; }
int downward(int l, int u) { int i, j = 5; for (i = u; i >= l; i--) { a[i & 63] = b[j & 63]; c[i & 63] = 2; j = i; } return i * 100 + j; }
int near_max(void) { int i, j = 1; for (i = INT_MAX - 9; i <= INT_MAX - 2; i += 2) { a[i & 63] = b[j & 63]; c[i & 63] = 3; j = i; } return (i - INT_MAX) * 100 + (j & 63); }
int near_min(void) { int i, j = 1; for (i = INT_MIN; i <= INT_MIN + 7; i += 2) { a[i & 63] = b[j & 63]; c[i & 63] = 4; j = i; } return (i - INT_MIN) * 100 + (j & 63); }

/* Stay as written. */
int scaled(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; c[i & 63] = 0; j = 2 * i; } return i * 100 + j; }
int negated(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; c[i & 63] = 0; j = 5 - i; } return i * 100 + j; }
int twice(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; c[i & 63] = 0; j = i + i; } return i * 100 + j; }
int jump_out(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { if (b[i & 63] > 20) break; a[i & 63] = b[j & 63]; j = i; } return i * 100 + j; }
int with_call(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = bump(b[j & 63]); c[i & 63] = 0; j = i; } return i * 100 + j; }
int two(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; j = i; } return i * 100 + j; }
/* The defining expression reads k, which the body changes: one step back is not last trip's j. */
int moving(int l, int u) { int i, j = 3, k = 0; for (i = l; i <= u; i++) { k = k + 2; a[i & 63] = b[j & 63]; j = i + k; } return i * 100 + j + k; }
#define S4(n) c[(i + n) & 63] = n;
int long_body(int l, int u) { int i, j = 3; for (i = l; i <= u; i++) { a[i & 63] = b[j & 63]; S4(1) S4(2) S4(3) S4(4) S4(5) S4(6) S4(7) S4(8) S4(9) S4(10) S4(11) S4(12) S4(13) S4(14) S4(15) S4(16) S4(17) S4(18) S4(19) S4(20) S4(21) S4(22) S4(23) S4(24) j = i; } return i * 100 + j; }

void show(const char *name, long r) {
  int k; long h = r;
  for (k = 0; k < 64; k++) h = h * 31 + a[k] * 7 + c[k];
  printf("%s %ld %ld\n", name, r, h);
}

int main(void) {
  int l, u, k;
  for (k = 0; k < 64; k++) b[k] = k * 3 + 1;
  for (l = -3; l <= 9; l++) {
    show("example", example(l));
    for (u = -3; u <= 9; u++) {
      show("step1", step1(l, u)); show("step2", step2(l, u)); show("step3", step3(l, u)); show("step4", step4(l, u));
      show("offset", offset(l, u)); show("invariant", invariant(l, u, l - u)); show("downward", downward(l, u));
      show("scaled", scaled(l, u)); show("negated", negated(l, u)); show("twice", twice(l, u));
      show("jump", jump_out(l, u)); show("call", with_call(l, u)); show("two", two(l, u));
      show("moving", moving(l, u)); show("long", long_body(l, u));
    }
  }
  show("max", near_max()); show("min", near_min());
  return 0;
}
C
reference peel.c
# -kunroll=1: the loops checked below are the peeled ones, before any unrolling.
build_and_compare pl peel.c -kunroll=1
cp peel.out LIST_pl.txt

body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_pl.c | grep -v '^#'; }
expect_text() {  # expect_text FUNCTION TEXT
  body_of "$1" | grep -qF -- "$2" || fail "$1: expected '$2' in:
$(body_of "$1")"
}
# The example: the first trip before the loop under the guard, the loop from 2 reading b[i-1].
expect_text example 'if (n >= 1) {'
# Forward substitution takes j's initial value into the copied first trip.
expect_text example 'a[1] = b[7];'
expect_text example 'j = 1;'
# j = i leaves the loop as its final value, so the count is held in a temporary; the loop keeps
# the formal n as its bound, which no statement of the loop defines.
expect_text example 'for ( i = 2; i<=n; i++ ) {'
expect_text example 'j = _Lii1 + 1;'
expect_text example 'a[i] = b[i-1];'
expect_text example '} else {'
for f in step1 step2 step3 step4 offset invariant near_max near_min; do
  body_of "$f" | grep -qF 'for ( i = l;' && fail "$f: the loop should start one step later: $(body_of "$f")"
  body_of "$f" | grep -q '^ *a\[[^]]*\] = b\[[0-9]*\]' || fail "$f: the first trip should be copied: $(body_of "$f")"
done
for f in scaled negated twice jump_out with_call two moving long_body; do
  [ "$(body_of "$f" | grep -c 'a\[')" = 1 ] || fail "$f: the body should not be copied: $(body_of "$f")"
  body_of "$f" | grep -qF 'else' && fail "$f: no guard expected: $(body_of "$f")"
done

# The listing: the peeling messages, once per peeled loop for 80153.
for text in "Loop iteration peeled off to remove wrap-around index variable." \
            "Statement copied during loop peeling to remove a wrap-around variable." \
            "IF statement was inserted when a wrap-around variable was removed."; do
  grep -qF -- "$text" LIST_pl.txt || fail "the listing lacks '$text'"
done
peeled=$(grep -cF "Loop iteration peeled off" LIST_pl.txt || true)
[ "$peeled" = 10 ] || fail "expected one peeling message for each of the 10 peeled loops, got $peeled"
finish "peeling: the programs agree"
