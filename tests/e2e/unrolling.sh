#!/usr/bin/env bash
# Loop unrolling through the whole kernel, tested by running programs: innermost loops (integer
# and floating sums, saxpy, a dot product, steps of 2 and -1, bounds known only at run time,
# constant trip counts 14, 13, 12 and 3 (unrolled whole), a break and a continue) built with cc and with
# `lorc -optimize` (and -kconc), run over every count 0 to 11 and compared. The printed C shows the main loop to
# 14 - 3 step 4 with its cleanup loop from 13 and none for 12, the listing the unrolling messages,
# also on the loop unrolled whole (its loop is gone) and the refusal of the loop that calls routines.
# One-trip remainders after a loop jumped into stay loops. Unrolled floating sums take partial sums.
# Usage: unrolling.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > unroll.c <<'C'
#include <stdio.h>

int a[64], b[64];
double x[64], y[64];

int isum(int n) { int i, s = 0; for (i = 0; i < n; i++) s = s + a[i]; return s * 1000 + i; }
double dsum(int n) { int i; double s = 0.5; for (i = 0; i < n; i++) s = s + x[i] * 0.25; return s; }
void saxpy(int n, double alpha) { int i; for (i = 0; i < n; i++) y[i] = y[i] + alpha * x[i]; }
double dot(int n) { int i; double s = 0; for (i = 0; i < n; i++) s += x[i] * y[i]; return s; }
int stepped(int l, int u) { int i, s = 0; for (i = l; i <= u; i += 2) s = s * 3 + a[i & 63]; return s + i; }
int down(int n) { int i, s = 0; for (i = n; i >= 1; i--) s = s * 5 + a[i]; return s - i; }
int brk(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i] == 5) break; s = s * 3 + a[i]; } return s; }
int skip(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i] == 5) continue; s = s * 3 + a[i]; } return s + i; }
int t14(void) { int i; for (i = 1; i <= 14; i++) b[i] = a[i] + i; return b[14]; }
int t13(void) { int i; for (i = 1; i <= 13; i++) b[i] = a[i] * 2; return b[13]; }
int t12(void) { int i; for (i = 1; i <= 12; i++) b[i] = a[i] * 3; return b[12]; }
int t3(void) { int i, s = 0; for (i = 0; i < 3; i++) s = s * 7 + a[i + 5]; return s + i; }

int main(void) {
  int n, k;
  long h = 0;
  for (k = 0; k < 64; k++) { a[k] = k * 7 % 13; x[k] = k * 0.5; y[k] = 1.0 / (k + 1); }
  for (n = 0; n <= 11; n++) {
    saxpy(n, 1.5);
    printf("%d %.17g %.17g %d %d %d", isum(n), dsum(n), dot(n), stepped(n - 3, n), stepped(n, 2 * n), down(n));
    printf(" %d %d\n", brk(n), skip(n));
  }
  k = t14();
  printf("%d", k);
  k = t13();
  printf(" %d", k);
  k = t12();
  printf(" %d %d\n", k, t3());
  for (k = 0; k < 64; k++) h = h * 31 + b[k];
  printf("%ld\n", h);
  return 0;
}
C
reference unroll.c
build_and_compare ur unroll.c
cp unroll.out LIST_ur.txt
# Concurrentized: the cleanup loop of a concurrent loop with a reduction runs serially.
build_and_compare urc unroll.c -kconc

# body_of FUNCTION [FILE]: the routine's printed C (LOPT_ur.c by default), its line markers left out.
body_of() { awk -v f="$1" '/^[a-z]/ && $0 ~ " " f "\\(" {p=1} p {print} p && /^}/ {exit}' "${2:-LOPT_ur.c}" | grep -v '^#'; }
expect_text() {  # expect_text FUNCTION TEXT
  body_of "$1" | grep -qF -- "$2" || fail "$1: expected '$2' in:
$(body_of "$1")"
}
expect_text t14 'for ( i = 1; i<=11; i+=4 ) {'
expect_text t14 'for ( i = 13; i<=14; i++ ) {'
expect_text t14 'b[i+3] = a[i+3] + i + 3;'
expect_text t12 'for ( i = 1; i<=9; i+=4 ) {'
expect_text isum 'for ( ; i<n; i++ ) {'
expect_text saxpy 'for ( i = 0; i<=n - 4; i+=4 ) {'
expect_text down 'for ( i = n; i>=4; i+=(-4) ) {'
[ "$(body_of t12 | grep -c 'for (')" = 1 ] || fail "t12: no cleanup loop expected: $(body_of t12)"

unrolled=$(grep -cF "Loop unrolled 4 times to improve scalar performance." LIST_ur.txt || true)
[ "$unrolled" -ge 8 ] || fail "expected the unrolling message on the loops, got $unrolled"
cleanups=$(grep -cF "Cleanup-loop for loop unrolling added." LIST_ur.txt || true)
[ "$cleanups" -ge 6 ] || fail "expected cleanup loops, got $cleanups"
# The loop unrolled whole keeps its message on its line; the loop of main calling saxpy says why not.
t3_line=$(grep -n '^int t3' unroll.c | cut -d: -f1)
grep -qF "Line:$t3_line  SO   Loop unrolled 3 times to improve scalar performance." LIST_ur.txt ||
  fail "no unrolling message on the loop unrolled whole (line $t3_line)"
calls_line=$(grep -n 'for (n = 0; n <= 11; n++)' unroll.c | cut -d: -f1)
grep -qF "Line:$calls_line  INF  Unrolling of this loop was not done because intrinsics or functions." LIST_ur.txt ||
  fail "no refusal message on the loop calling routines (line $calls_line)"
# A one-trip remainder (amount 2, and the remainder's own remainder of amount 9; inner and outer
# unrolling) becomes a guarded trip from the index to the index, right in C only once the dead-code
# pass flattens it. That pass ends at a loop jumped into, so in jumped() the remainders stay loops;
# in plain() the trip is flattened under its guard.
cat > jumped.c <<'C'
#include <stdio.h>

int a[64], b[64], c[64];
double m2[24][24], x[24], y[24];

int plain(int m) {
  int i;
  for (i = 0; i < m; i++) c[i] = a[i] * 3 + c[i];
  return i;
}

int jumped(int n, int m) {
  int i, j, s = 0;
  i = 0;
  goto mid;
  for (i = 0; i < n; i++) {
    s += a[i];
  mid:
    s = s * 3 + 1;
  }
  for (i = 0; i < m; i++) b[i] = a[i] + s;
  for (i = 0; i < m; i++)
    for (j = 0; j < m; j++)
      y[i] = y[i] + m2[i][j] * x[j];
  return s + i;
}

int main(void) {
  int k, n;
  long h = 0;
  double d = 0;
  for (k = 0; k < 64; k++) a[k] = k * 7 % 13;
  for (k = 0; k < 24 * 24; k++) m2[k / 24][k % 24] = (k % 11) * 0.5;
  for (k = 0; k < 24; k++) x[k] = k * 0.25;
  for (n = 0; n <= 7; n++) printf("%d %d ", jumped(n, n + 3), plain(n + 2));
  for (k = 0; k < 64; k++) h = h * 31 + b[k] * 7 + c[k];
  for (k = 0; k < 24; k++) d = d * 3 + y[k];
  printf("%ld %.17g\n", h, d);
  return 0;
}
C
reference jumped.c
for amount in 2 9; do
  build_and_compare jumped$amount jumped.c -kunroll=$amount || continue
  ! grep -E 'for \( ; ([A-Za-z_0-9]+)<=\1;' "LOPT_jumped$amount.c" ||
    fail "jumped$amount: a one-trip loop whose limit is its own index"
  plain=$(awk '/^int plain/,/^}/' "LOPT_jumped$amount.c" | grep -v '^#')
  grep -qF 'if (m - 1 >= i) {' <<< "$plain" && grep -qxF '        i++;' <<< "$plain" ||
    fail "jumped$amount: plain's one-trip remainder is not flattened under its guard: $plain"
done
# Floating sums into a scalar: the unrolled copies add into partial sums, set to -0.0 before the
# loop (so that a sum of negative zeros stays -0.0) and added into the sum after it, where the sum's
# order may change (roundoff 2 and above). Values
# are multiples of 1/8, so every order gives cc's sums exactly. Not split: a sum whose term reads
# through a pointer that may point at it, one whose term calls a routine, one converted from double
# to float at each step, an integer sum, and every sum under -kroundoff=1.
cat > sums.c <<'C'
#include <stdio.h>

double x[80], y[80], z[80];
float f[80];
double *alias;

double plus(int n) { int i; double s = 0.5; for (i = 0; i < n; i++) s = s + x[i] * 0.5; return s; }
double minus(int n) { int i; double s = 100.0; for (i = 0; i < n; i++) s -= x[i] * y[i]; return s; }
float fsum(int n) { int i; float s = 0; for (i = 0; i < n; i++) s += f[i]; return s; }
long double lsum(int n) { int i; long double s = 1; for (i = 0; i < n; i++) s += x[i]; return s; }
double through(int n) { int i; double s = 1.0; alias = &s; for (i = 0; i < n; i++) s += *alias * 0.0 + x[i]; return s; }
double twice(double v) { return v * 2.0; }
double called(int n) { int i; double s = 0; for (i = 0; i < n; i++) s += twice(x[i]); return s; }
float narrowed(int n) { int i; float s = 0; for (i = 0; i < n; i++) s = s + x[i]; return s; }
int isum(int n) { int i, s = 0; for (i = 0; i < n; i++) s += (int) x[i]; return s; }
double zeros(int n) { int i; double s = -0.0; for (i = 0; i < n; i++) s += z[i]; return s; }

int main(void) {
  int k, n;
  for (k = 0; k < 80; k++) { x[k] = (k % 9) * 0.125; y[k] = (k % 4) * 0.5; f[k] = (k % 5) * 0.25f; z[k] = -0.0; }
  for (n = 0; n <= 41; n += (n < 12 ? 1 : 7))
    printf("%d %.17g %.17g %.9g %.17Lg %.17g %.17g %.9g %d %g\n", n, plus(n), minus(n), fsum(n), lsum(n), through(n),
           called(n), narrowed(n), isum(n), zeros(n));
  return 0;
}
C
reference sums.c
for amount in 4 2 8 16; do
  build_and_compare sums$amount sums.c -kunroll=$amount || continue
  for routine in plus minus fsum lsum through called narrowed isum zeros; do
    partials=$(body_of "$routine" "LOPT_sums$amount.c" | grep -cE '^ *_L[a-z]+[0-9]+ = -0[.e0L]*;' || true)
    case $routine in
      plus|minus|fsum|lsum|zeros) want=$((amount - 1)) ;;
      *) want=0 ;;
    esac
    # A remainder unrolled again by 2 (amount above 8) takes one partial of its own.
    [ "$amount" -gt 8 ] && [ "$want" -gt 0 ] && want=$((want + 1))
    [ "$partials" = "$want" ] || fail "sums$amount: $routine has $partials partial sums, $want expected"
  done
done
build_and_compare sums_exact sums.c -kroundoff=1
! grep -qE '^ *_L[a-z]+[0-9]+ = -0[.e0L]*;' LOPT_sums_exact.c || fail "sums_exact: a sum split under roundoff 1"
build_and_compare sums_conc sums.c -kconc -kminconcurrent=1
finish "unrolling: the programs agree"
