#!/usr/bin/env bash
# Loop distribution through the whole kernel: `lorc -optimize -kconc` splits a loop that holds a
# recurrence beside independent work into one loop per component in DAG order, the independent
# piece concurrent; a loop that is one dependence chain stays whole; a loop inside a concurrent
# loop is not split. Each program is built with cc and with lorc, run (the concurrent loops in
# liblmp's reversed test order) and compared; the printed C and the listing are checked.
# Usage: distribution.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"
export LMP_TEST_ORDER=reverse OMP_NUM_THREADS=3

cat > dist.c <<'C'
#include <stdio.h>

int a[64], b[64], c[64], d[64], x[64], e[16][16], f[16][16], g[16][16];
double p[2048], q[2048], r[2048];

/* Two components: the recurrence first, then the independent piece, made concurrent. */
void split(void) { int i; for (i = 1; i < 2000; i++) { p[i] = p[i - 1] + q[i]; r[i] = q[i] * 2.0 + q[i] * q[i] * 3.0 - q[i] / 7.0; } }
/* A scalar whose last value is read after the loop, and a sum, beside a recurrence. */
int last_value(int n) { int i, t = -1; for (i = 1; i < n; i++) { t = b[i] * 3; a[i] = a[i - 1] + 2; } return t; }
int summed(int n) { int i, s = 0; for (i = 1; i < n; i++) { s = s + b[i]; a[i] = a[i - 1] + d[i]; } return s; }
/* One dependence chain: stays whole. */
void chain(int n) { int i; for (i = 1; i < n; i++) { a[i] = a[i - 1] + b[i]; c[i] = a[i] * 2 + c[i - 1]; } }
/* The pieces in DAG order: the recurrence feeds the independent statement that comes first. */
void reorder(int n) { int i; for (i = 1; i < n; i++) { c[i] = a[i - 1] * 3; a[i] = a[i - 1] + b[i]; } }
/* Three recurrences, no concurrent piece: the loop stays whole (serial pieces would become
   parallel sections, which the later phases do not take). */
void recurrences(int n) { int i; for (i = 1; i < n; i++) { a[i] = a[i - 1] + 1; b[i] = b[i - 1] + a[i]; d[i] = d[i - 1] * 2 + 1; } }
/* The outer loop splits; its inner loop, inside the concurrent piece, is not split. */
void nested(int n) {
  int i, j;
  for (i = 1; i < n; i++) {
    x[i] = x[i - 1] + 1;
    for (j = 1; j < n; j++) { e[i][j] = e[i][j - 1] + 1; f[i][j] = g[i][j] * 2; }
  }
}

int main(void) {
  int k, n, i, j;
  long h;
  double hp = 0;
  for (k = 0; k < 2048; k++) { p[k] = k % 3; q[k] = k % 9; }
  split();
  for (k = 0; k < 2048; k++) hp = hp * 0.5 + p[k] + r[k];
  printf("%g\n", hp);
  for (n = 0; n <= 16; n += 3) {
    for (k = 0; k < 64; k++) { a[k] = k % 7; b[k] = k * 3 % 11; c[k] = 0; d[k] = k - 5; x[k] = k; }
    for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) { e[i][j] = i - j; f[i][j] = 0; g[i][j] = i * j; }
    h = last_value(n) * 1000 + summed(n);
    chain(n); reorder(n); nested(n); recurrences(n);
    for (k = 0; k < 64; k++) h = h * 31 + a[k] * 7 + b[k] + c[k] * 3 + d[k] * 5 + x[k];
    for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) h = h * 7 + e[i][j] + f[i][j] * 5;
    printf("%d %ld\n", n, h);
  }
  return 0;
}
C
reference dist.c
# minconcurrent 10 (1,000 units of work): the split loops of 2,000 iterations stay concurrent.
build_and_compare dd dist.c -kconc -kminconcurrent=10 -kunroll=1

body_of() { awk -v f="$1" '$0 ~ "^[a-z]+ " f "\\(" {p=1} p {print} p && /^}/ {exit}' LOPT_dd.c | grep -v '^ *#'; }
loops_in() { body_of "$1" | grep -c 'for (' || true; }
[ "$(loops_in split)" = 2 ] || fail "split: expected two loops in:
$(body_of split)"
body_of split | grep -q '__lmp_fork( PLsplit_' || fail "split: the second loop is not concurrent:
$(body_of split)"
[ "$(loops_in recurrences)" = 1 ] || fail "recurrences: expected one loop in:
$(body_of recurrences)"
[ "$(loops_in chain)" = 1 ] || fail "chain: expected one loop in:
$(body_of chain)"
[ "$(loops_in nested)" = 3 ] || fail "nested: expected three loops in:
$(body_of nested)"
# DAG order: the recurrence's loop before the loop that reads it, the concurrent piece second.
body_of split | awk '/p\[i\] = p\[i-1\]/ {r = NR} /__lmp_fork/ {c = NR} END {exit !(r && c && r < c)}' ||
  fail "split: the recurrence does not come first:
$(body_of split)"
body_of reorder | awk '/a\[i\] = a\[i-1\] \+/ {r = NR} /c\[i\] = a\[i-1\] \*/ {c = NR} END {exit !(r && c && r < c)}' ||
  fail "reorder: not in DAG order:
$(body_of reorder)"
[ "$(grep -c 'Original loop split into sub-loops' dist.out)" = 3 ] || fail "the listing does not name the splits"
grep -q '2. Concurrent' dist.out || fail "the listing names no concurrent piece"
finish "loop distribution: split, ordered and run as cc runs them"
