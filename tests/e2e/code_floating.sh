#!/usr/bin/env bash
# Code floating, tested by running programs: each program is built with cc and with `lorc -optimize`
# at -khli=0..3, run for n = 0, 1 and more (null pointers where a loop that does not run never
# reads them), and the outputs compared. The kernel's output shows the temporaries in front of the
# loops and the write-backs after them; the listing of the kernel's own run shows 230901 for the
# conditional invariant that stays below level 3 and for the conditional division at every level.
# Usage: code_floating.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > floating.c <<'C'
#include <stdio.h>
#include <stdlib.h>
double out[64], in[64], acc[8], v[64];
double p = 2, q = 3, r = 1;
int *g_ptr, w[64];
void touch(void) { if (g_ptr) *g_ptr += 1; }
void arith(int n) { int i; for (i = 0; i < n; i++) out[i] = in[i] * (p * q + r); }
void sums(int n, int j) { int i; for (i = 0; i < n; i++) acc[j] = acc[j] + v[i]; }
/* The conditions read the index, so that invariant-IF floating leaves the IFs in their loops. */
int cond(int n, int a, int b, int c) { int i, s = 0; for (i = 0; i < n; i++) { if (c * (i + 1) != 0) s += a * b; } return s; }
int divide(int n, int a, int d) { int i, x = 0, s = 0; for (i = 0; i < n; i++) { if (d * (i + 1) != 0) x = a / d; s += x + i; } return s; }
int deref(int n, int *p0) { int i, s = 0; for (i = 0; i < n; i++) s += *p0; return s; }
void stops(int n, int j, int *stop) { int i; for (i = 0; i < n; i++) { if (stop[i]) break; acc[j] += w[i]; } }
int calls(int n) { int i, t = 0, x = 5; g_ptr = &x; for (i = 0; i < n; i++) { t += x * 3; touch(); } g_ptr = 0; return t; }
int last(int n, int a) { int i, y = 0; for (i = 0; i < n; i++) y = a * 7; return y + i; }
int quot(int n, int a, int d) { int i, s = 0; for (i = 0; i < n; i++) s += a / d + i; return s; }
void quit(void) { printf("quit\n"); exit(0); }
int late(int a, int d) { int i, s = 0; for (i = 0; i < 10; i++) { quit(); s += a % d; } return s; }
/* Nests: a value of the inner loop's header; a read through a pointer in the inner loop, with a
   null pointer where the outer loop does not run. */
int header(int n, int m) { int i, j, s = 0; for (i = 0; i < n; i++) for (j = 0; j < n * m; j++) s += n * m + j; return s; }
int nest(int n, int m, int *p0) { int i, j, s = 0, *p = p0; for (i = 0; i < m; i++) for (j = 0; j < n; j++) s += *p + j; return s; }
int main(void)
{
    static const int ns[] = {0, 1, 5};
    int k, i, stop[64];
    for (i = 0; i < 64; i++) { in[i] = i; v[i] = i * 0.5; w[i] = i; stop[i] = i == 3; }
    for (k = 0; k < 3; k++) {
        int n = ns[k], one = 1;
        arith(n); sums(n, 2); stops(n, 3, stop);
        printf("%g %g %g %d %d ", out[n ? n - 1 : 0], acc[2], acc[3], cond(n, 3, 4, k & 1), divide(n, 7, k));
        printf("%d %d %d %d ", deref(n, n ? &one : 0), calls(n), last(n, k), quot(n, 9, n ? n : 0));
        printf("%d %d %d\n", header(n, k + 1), nest(n, 3, n ? &one : 0), nest(n, 0, 0));
    }
    return late(1, 0);
}
C

reference floating.c
# The text of one routine in the kernel's output: from its heading to the next routine.
routine() { awk -v n="$2" '$0 ~ "^[a-z].*[ *]" n " *\\(" { on = 1 } on && /^}/ { print; exit } on { print }' "$1"; }
has() { routine "LOPT_$1.c" "$2" | grep -qF -- "$3"; }
# Whether the routine assigns the value (an extended regular expression) to a temporary.
hoisted() { routine "LOPT_$1.c" "$2" | grep -qE -- "^ *_L[a-z]+[0-9]+ = $3;"; }

for level in 0 1 2 3; do
  build_and_compare "hli$level" floating.c -khli=$level || continue
  if [ "$level" -eq 0 ]; then
    if grep -q '_Ldd' "LOPT_hli$level.c"; then fail "hli0: something was hoisted"; fi
    continue
  fi
  has "hli$level" arith '_Ldd1 = r + p * q;' || fail "hli$level: the invariant product stayed"
  [ "$(routine "LOPT_hli$level.c" arith | grep -cE '^ *_L[a-z]+[0-9]+ = ')" -eq 1 ] ||
    fail "hli$level: not exactly one temporary in front of the product loop"
  has "hli$level" sums '_Ldd1 = acc[j];' || fail "hli$level: no load in front of the sum loop"
  has "hli$level" sums 'acc[j] = _Ldd1;' || fail "hli$level: no write-back after the sum loop"
  if hoisted "hli$level" stops 'acc\[j\]'; then fail "hli$level: a store of the loop with an exit was hoisted"; fi
  if hoisted "hli$level" calls 'x \* 3'; then fail "hli$level: x * 3 hoisted over a call"; fi
  if hoisted "hli$level" divide 'a / d'; then fail "hli$level: the conditional division was hoisted"; fi
  if [ "$level" -eq 3 ]; then
    hoisted hli3 cond 'a \* b' || fail "hli3: the conditional invariant stayed"
  else
    if hoisted "hli$level" cond 'a \* b'; then fail "hli$level: the conditional invariant was hoisted"; fi
  fi
done

# The message on the conditional invariant, from the kernel's own listing.
cc -E -P -std=gnu89 -U__GNUC__ floating.c -o floating.i
for level in 2 3; do
  "$bin/lorckern" -hli=$level -list=l$level.lst -cmp=l$level.c floating.i > l$level.log 2>&1 || fail "kernel at hli $level failed"
done
note() { grep -q "Line:$2 .*An invariant expression not hoisted because -hoist_loop_invariants<3" "$1"; }
cond_line=$(grep -n '^int cond(' floating.i | cut -d: -f1)
divide_line=$(grep -n '^int divide(' floating.i | cut -d: -f1)
note l2.lst "$cond_line" || fail "hli2: no 230901 on the conditional invariant"
if note l3.lst "$cond_line"; then fail "hli3: 230901 on the hoisted invariant"; fi
note l3.lst "$divide_line" || fail "hli3: no 230901 on the conditional division" 

# With -kconc: a value floated out of a concurrent loop and then out of the serial loop around it
# is no longer local to that serial loop (the concurrent loop took it for a private variable and
# read it unset). Run with the processors in reversed order.
cat > conc.c <<'C'
#include <stdio.h>
double x[100][100], y[100];
double sum(int n, double a, double b)
{
    int i, j;
    double s = 0;
    for (i = 0; i < 100; i++) {
        for (j = 0; j < n; j++) y[j] = x[i][j] * (a * b) + i;
        s += y[i % 7];
    }
    return s;
}
int main(void)
{
    static const int ns[] = {0, 1, 50, 100};
    int i, j;
    for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) x[i][j] = i - j;
    for (i = 0; i < 4; i++) printf("%g\n", sum(ns[i], 2, 3));
    return 0;
}
C
reference conc.c
LMP_TEST_ORDER=reverse OMP_NUM_THREADS=3 build_and_compare concurrent conc.c -kconc

# Fixed elements of an array stored in the outer loop (by a block-scope initialiser or a plain
# store) and read in the inner loop, in the outer loop or in both. An initialiser's stores spell a
# row of a 2-D array otherwise than the source's reads do: the outer loop's floating must not keep
# the element in a temporary while the read floated out of the inner loop still reads the array.
cat > elements.c <<'C'
#include <stdio.h>
int g, h[2], r;
int nest2(int p) {
  for (g = 0; g <= 4; g += 1) {
    signed char a[2][2] = {{9, -5}, {3, -1}};
    for (h[0] = 1; h[0] >= 0; h[0] -= 1)
      r += p / p + a[1][1];
  }
  return r;
}
int nest1(int p) {
  int s = 0, i, j;
  for (i = 0; i < 4; i++) {
    int a[3] = {i, 7, -2};
    for (j = 0; j < p; j++) s += a[1] * p + a[2];
  }
  return s;
}
int outer(int p) {
  int s = 0, i, j;
  for (i = 0; i < 4; i++) {
    short a[2][3] = {{1, 2, 3}, {4, 5, 6}};
    s += a[1][2] * i;
    for (j = 0; j < p; j++) s += a[1][2] + a[0][1];
  }
  return s;
}
int plain(int p) {
  int s = 0, i, j, a[4] = {0};
  for (i = 0; i < 4; i++) {
    a[1] = p + i;
    for (j = 0; j < 3; j++) s += a[1] - j;
  }
  return s + a[1];
}
int plain2(int p) {
  int s = 0, i, j, a[2][2] = {{0}};
  for (i = 0; i < 4; i++) {
    a[1][0] = p * i;
    for (j = 0; j < 2; j++) s += a[1][0] + j;
    s += a[1][0];
  }
  return s + a[1][0];
}
int mixed(int p) {
  int s = 0, i, j;
  for (i = 0; i < 3; i++) {
    int a[2][2] = {{1, 2}, {3, 4}};
    a[1][1] = a[1][1] + p * i;
    for (j = 0; j < 2; j++) s += a[1][1];
  }
  return s;
}
int main(void) {
  int p;
  for (p = 0; p < 3; p++)
    printf("%d %d %d %d %d %d\n", nest2(p + 1), nest1(p), outer(p), plain(p), plain2(p), mixed(p));
  return 0;
}
C
reference elements.c
for level in 1 3; do build_and_compare "elements$level" elements.c -khli=$level; done
# The plain store's element still goes through a temporary written back after the outer loop.
has elements3 plain 'a[1] = _L' || fail "elements3: no write-back of the stored element of plain()"

finish "code floating: all programs agree"
