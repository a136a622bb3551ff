#!/usr/bin/env bash
# Rerolling through the whole kernel, tested by running programs: hand-unrolled loops built with
# cc and with `lorc -optimize`, run and compared, over every pair of bounds -3..9 and steps 2..4
# (zero- and one-trip loops among them) and bounds near the ends of the int range; the printed C
# shows which loops became step-1 loops and which stay as written.
# Usage: rerolling.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > reroll.c <<'C'
#include <stdio.h>
#include <limits.h>

int a[64], b[64], c[64][64];
double x[200];
long sum;

/* Rerolled: groups of one statement and two statements, the four-term sum. */
int pair(int l, int u) { int i; for (i = l; i <= u; i += 2) { a[i & 63] = b[i & 63]; a[(i + 1) & 63] = b[(i + 1) & 63]; } return i; }
int pair_n(int n) { int i; for (i = 1; i <= n; i += 2) { a[i + 20] = b[i]; a[i + 21] = b[i + 1]; } return i; }
int triple(int l, int u) { int i; for (i = l; i <= u; i += 3) { a[i + 3] += b[i + 3]; a[i + 4] += b[i + 4]; a[i + 5] += b[i + 5]; } return i; }
int groups(int l, int u) { int i; for (i = l; i <= u; i += 2) { a[i + 3] = b[i + 3] + 1; c[1][i + 3] = a[i + 3]; a[i + 4] = b[i + 4] + 1; c[1][i + 4] = a[i + 4]; } return i; }
double sum4(void) { int i; double s = 0; for (i = 1; i <= 100; i += 4) s = s + x[i] + x[i + 1] + x[i + 2] + x[i + 3]; return s + i; }
int sum3(int l, int u) { int i; for (i = l; i <= u; i += 3) sum = sum + b[i + 3] + b[i + 4] + b[i + 5]; return i; }
int constant_bounds(void) { int i; for (i = 3; i <= 17; i += 2) { a[i] = b[i] + 5; a[i + 1] = b[i + 1] + 5; } return i; }
int near_max(void) { int i, k = 0; for (i = INT_MAX - 9; i <= INT_MAX - 2; i += 2) { a[k++ & 63] += 0; } for (i = INT_MAX - 9; i <= INT_MAX - 2; i += 2) { a[i & 63] = i; a[(i + 1) & 63] = i + 1; } return i; }
int near_min(void) { int i; for (i = INT_MIN; i <= INT_MIN + 7; i += 2) { a[i & 63] = i; a[(i + 1) & 63] = i + 1; } return i; }

/* Stay as written. */
int shifted(int l, int u) { int i; for (i = l; i <= u; i += 2) { a[i + 3] = b[i + 3]; a[i + 5] = b[i + 5]; } return i; }
int step100(int l, int u) { int i; for (i = l; i <= u + 300; i += 100) { a[(i & 31) + 1] = b[i & 31]; } return i; }
int odd_count(int l, int u) { int i; for (i = l; i <= u; i += 2) { a[i + 3] = b[i + 3]; a[i + 4] = b[i + 4]; a[i + 5] = 7; } return i; }
int bump(int v) { return v + 1; }
int with_call(int l, int u) { int i; for (i = l; i <= u; i += 2) { a[i + 3] = bump(b[i + 3]); a[i + 4] = bump(b[i + 4]); } return i; }
int with_if(int l, int u) { int i; for (i = l; i <= u; i += 2) { if (b[i + 3] > 5) a[i + 3] = 1; a[i + 4] = 2; } return i; }
int derived(int l, int u) { int i, k = 0; for (i = l; i <= u; i += 2) { k = i + 1; a[k + 3] = b[k + 3]; a[k + 4] = b[k + 4]; } return i * 100 + k; }
/* The parent path: the inner bounds use the outer index, so the outer loop keeps its step. */
int triangle(int n) { int i, j; for (i = 1; i <= n; i += 2) for (j = 1; j <= i; j++) { c[i][j] = c[i][j] + 1; c[i + 1][j] = c[i + 1][j] + 1; } return i; }
/* The parent path with a copy that reads a row another copy writes: stays. */
int cross(int n) { int i, j; for (i = 1; i <= n; i += 2) for (j = 1; j <= 8; j++) { c[i][j] = c[i + 1][j + 1] + 1; c[i + 1][j] = c[i + 2][j + 1] + 1; } return i; }

void show(const char *name, long r) {
  int k, m; long h = r;
  for (k = 0; k < 64; k++) h = h * 31 + a[k];
  for (k = 0; k < 64; k++) for (m = 0; m < 64; m++) h = h * 7 + c[k][m];
  printf("%s %ld %ld\n", name, r, h ^ sum);
}

int main(void) {
  int l, u, k;
  for (k = 0; k < 64; k++) b[k] = k * 3 + 1;
  for (k = 0; k < 200; k++) x[k] = k * 0.5;
  for (l = -3; l <= 9; l++)
    for (u = -3; u <= 9; u++) {
      show("pair", pair(l, u)); show("triple", triple(l, u)); show("groups", groups(l, u));
      show("sum3", sum3(l, u)); show("shifted", shifted(l, u)); show("step100", step100(l, u));
      show("odd", odd_count(l, u)); show("call", with_call(l, u)); show("if", with_if(l, u));
      show("derived", derived(l, u));
    }
  for (k = -3; k <= 9; k++) { show("pair_n", pair_n(k)); show("triangle", triangle(k)); show("cross", cross(k)); }
  printf("%g\n", sum4());
  show("constant", constant_bounds()); show("max", near_max()); show("min", near_min());
  return 0;
}
C
reference reroll.c
# -kunroll=1: the headers checked below are the rerolled ones, before any unrolling.
build_and_compare rr reroll.c -kunroll=1

# The printed loops: function name, then the header the kernel's output must show.
body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_rr.c; }
expect_header() {  # expect_header FUNCTION HEADER-TEXT
  body_of "$1" | grep -qF -- "$2" || fail "$1: expected the header '$2' in:
$(body_of "$1")"
}
expect_header pair 'i<=(u - l + 2) / 2 * 2 + l - 1; i++'
expect_header pair_n 'i<=(n + 1) / 2 * 2; i++'
expect_header sum4 'i<=100; i++'
expect_header constant_bounds 'i<=18; i++'
body_of sum4 | grep -qE 's (\+= +|= s \+ )x\[i\];' ||
  fail "sum4: the sum should keep one term: $(body_of sum4)"
body_of pair_n | grep -qF 'a[i+21]' && fail "pair_n: the second copy should be gone: $(body_of pair_n)"
for f in shifted step100 odd_count with_call with_if derived triangle cross; do
  body_of "$f" | grep -qE 'i\+=(2|100)' || fail "$f: the loop should keep its step: $(body_of "$f")"
done
for f in triple groups sum3 near_max near_min; do
  body_of "$f" | grep -qF "i++" || fail "$f: the loop should be rerolled: $(body_of "$f")"
done
finish "rerolling: the programs agree"
