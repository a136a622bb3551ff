#!/usr/bin/env bash
# Memory management through the whole kernel: a matrix multiply on static arrays (N = 256) and a
# 2-D stencil, built with cc and with `lorc -optimize` (serial with -noconcurrentize, the default,
# with a second-level cache, and concurrentizing with -kconc), run and compared (integer-valued
# data, so a reordered sum gives the same result). The loop orders, block sizes and unroll amounts
# are worked out below from the defaults (CACHESIZE 8, CACHELINE 32, FPREGISTERS and DPREGISTERS
# 32, unroll limits 4, 160, 1) and checked in the listing and the printed C.
# Usage: memory_management.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > mm.c <<'C'
#include <stdio.h>
#define N 256
static double a[N][N], b[N][N], c[N][N];
static int s[N][N], t[N][N];

void matmul(void) {
  int i, j, k;
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++)
      for (k = 0; k < N; k++) c[i][j] = c[i][j] + a[i][k] * b[k][j];
}

void stencil(void) {
  int i, j;
  for (i = 1; i < N - 1; i++)
    for (j = 1; j < N - 1; j++) t[i][j] = s[i - 1][j] + s[i + 1][j] + s[i][j - 1] + s[i][j + 1] - 4 * s[i][j];
}

int main(void) {
  int i, j;
  double sum = 0;
  long h = 0;
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) { a[i][j] = (i * 7 + j) % 5; b[i][j] = (i + 3 * j) % 7; s[i][j] = (i * j) % 11; }
  matmul();
  stencil();
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) { sum += c[i][j] * (i % 3 + 1); h = h * 31 + t[i][j]; }
  printf("%.17g %ld\n", sum, h);
  return 0;
}
C

# expect NAME LISTING-FILE PATTERN...: each pattern (an extended regular expression) matches a
# line of the listing.
expect() {
  local name=$1 file=$2
  shift 2
  local p
  for p in "$@"; do grep -Eq -- "$p" "$file" || fail "$name: no line matches '$p' in $file"; done
}
# refuse NAME FILE PATTERN...: no line matches.
refuse() {
  local name=$1 file=$2
  shift 2
  local p
  for p in "$@"; do ! grep -Eq -- "$p" "$file" || fail "$name: a line matches '$p' in $file"; done
}
# loop_heads NAME FILE FUNCTION PATTERN...: the FOR headers of FUNCTION in the printed C, in order,
# begin with lines matching the patterns.
loop_heads() {
  local name=$1 file=$2 fn=$3
  shift 3
  local heads
  heads=$(sed -n "/^void $fn(/,/^}/p" "$file" | grep -E '^ *for \(' | sed 's/^ *//')
  local n=1 p
  for p in "$@"; do
    local line
    line=$(sed -n "${n}p" <<< "$heads")
    [[ $line =~ $p ]] || fail "$name: FOR header $n of $fn is '$line', expected '$p'; all:
$heads"
    n=$((n + 1))
  done
}
strip() { echo "Line:$1  SO   Strip loop for strip mining with block size $2\."; }    # 160450
block() { echo "Line:$1  SO   Block loop for strip mining with block size $2\."; }    # 160449
unrolled() { echo "Line:$1  SO   Loop unrolled $2 times to improve scalar performance\."; }  # 160411

reference mm.c

# --- Serial runs: algorithm 2 (PROCESSORS is 1). ---
# Matrix multiply, loops 1 = i, 2 = j, 3 = k, all of 256 trips; c[i][j] = c[i][j] + a[i][k] * b[k][j]
# is a reduction over k. The dependences: = at i and j, < and = at k.
# Counts (position 1 is the last subscript): vectors i 2 (c, a), j 2 (c, b), k 2 (a, b); unit
# stride j 2 (c, b), k 1 (a), i 0; missing index i 1 (b), j 1 (a), k 1 (c); reductions k 1;
# deepest subscript position i 2, j 1, k 2; one statement.
# e = max(32 / 8, 8) = 8 and B = isqrt(8 x 128) = 32.
# s1 = j, s2 = k; r1 = k; the missing-index ranking of three equal counts is (j, k, i). Each
# missing reference moves along two long loops, so every loop has 2 appearances and the
# appearance ranking is (j, k, i) too.
# Blocking: candidates j, k, i (deepest below 3, each can be innermost: k because every statement
# is a reduction over it and i and j are exactly =); sorted by unit-stride counts: b = (i, k, j).
# Innermost: r1 = k dominates (2 x 1 + 1 = 3 against 1 and 1).
# Unroll: a1 = j, a2 = k is the innermost, a3 = i: u = (j, i), sorted by position (i, j).
# Order: the target (i, j, k) from the inside out (k, then j, then i) already holds: no move.
# Unroll amount: two levels, V = 2 <= 3 and N = 1 <= 2 give 3; 1 missing reference x 3 x 3 = 9
# within the (32 + 32) / 2 registers.
# Block size: six references along two long loops, 8 bytes each: q = 48 / 2 = 24, p = 0,
# r = isqrt(4 x 24 x 8192) = 886, x = 886 / 48 = 18 (no loop of 256 trips has 2 x 256 / 3 below
# it); rounded to a multiple of the amount 3, lowered by 3 as it is one already: 15.
# Blocks: i (at position 1, b2 set) gets 15, halved to 8 because c[i][j] has its index in the
# dimension (2 from the outermost subscript) whose extent is 256; k (position 3 > 1) likewise 8
# through b[k][j]; j 15 (its index stands in the last subscript). Each strip loop goes just
# outside i, so the strip loops nest i, k, j.
# Unrolling: u1 = i by min(3, 4) = 3 (the stride after i's dimension is 1); u2 = j by min(3, 4) = 3,
# lowered to 2 because the stride after j's dimension is 256 and j has 2 vector references; j's
# counterpart in i's cleanup loop is unrolled by 2 too.
serial_matmul=(
  "$(block 8 8)" "$(strip 8 8)" "$(unrolled 8 3)"
  "$(block 10 8)" "$(strip 10 8)"
  "$(block 9 15)" "$(strip 9 15)" "$(unrolled 9 2)"
)
serial_heads=('^for \( _Lii[0-9]+ = 1; _Lii[0-9]+<=256; _Lii[0-9]+\+=8 \)'
  '^for \( _Lii[0-9]+ = 1; _Lii[0-9]+<=256; _Lii[0-9]+\+=8 \)'
  '^for \( _Lii[0-9]+ = 1; _Lii[0-9]+<=256; _Lii[0-9]+\+=15 \)'
  '^for \( i = _Lii[0-9]+; i<=_Lii[0-9]+ - 2; i\+=3 \)'
  '^for \( j = _Lii[0-9]+; j<_Lii[0-9]+; j\+=2 \)')
# Stencil, loops 1 = i, 2 = j (254 trips): every reference has both indices, so no loop has a
# missing-index reference: no blocking (m1 is empty), no appearances and so no unroll loop; the
# innermost choice s1 = j is innermost already. Phase B finds no free outer loop (no unit-stride
# or appearance candidate besides the innermost): the nest keeps its order and its i loop.
stencil_untouched=("Line:1[56] .*strip mining" "$(unrolled 15 '[0-9]+')")

build_and_compare mms mm.c -knoconcurrentize
expect mms mm.out "${serial_matmul[@]}"
refuse mms mm.out "${stencil_untouched[@]}"
loop_heads mms LOPT_mms.c matmul "${serial_heads[@]}"
loop_heads mms LOPT_mms.c stencil '^for \( i = 1; i<=254; i\+\+ \)'
# The default run does not concurrentize: the same figures.
build_and_compare mmd mm.c
expect mmd mm.out "${serial_matmul[@]}"

# A second-level cache of 64 (line 32): B = isqrt(64 x 128) = 90, r = isqrt(4 x 24 x 65536) =
# 2508, x = 2508 / 48 = 52, rounded down to a multiple of 15: 45. It differs from 15, so the loops
# are strip-mined by 45 first (i and k halved to 22, j 45), then by 15 inside (8, 8, 15).
build_and_compare mm2 mm.c -knoconcurrentize -kcachesize=8,64
expect mm2 mm.out "$(strip 8 22)" "$(strip 10 22)" "$(strip 9 45)" "${serial_matmul[@]}"
# The inner strip loops count the strips of the outer block: their bounds are temporaries.
inner_strip='^for \( _Lii[0-9]+ = 1; _Lii[0-9]+<=_Lii[0-9]+; _Lii[0-9]+\+=_Lii[0-9]+ \)'
loop_heads mm2 LOPT_mm2.c matmul '\+=22 \)' '\+=22 \)' '\+=45 \)' "$inner_strip" "$inner_strip" "$inner_strip" \
  '^for \( i = _Lii[0-9]+; i<=_Lii[0-9]+ - 2; i\+=3 \)'

# --- Concurrentizing run: algorithm 1. ---
# Matrix multiply: i is the concurrent loop. s1 = j (2 unit-stride references), s2 = k (1);
# innermost j (serial, no < direction), alternative k. r1 = k with 100% reductions: u1 = k; not
# two-loop (u1 is not s1, the counts differ), so u2 is empty. Outward moves: the concurrent i
# stays at 1. Placement: j goes innermost, the order becomes i, k, j.
# Amounts at j: the missing a[i][k] moves with k (1 double unit of class u1), the vectors c[i][j]
# (neither) and b[k][j] (u1) are unit stride, one double unit each. Limit min((32 + 32) / 3, 4) = 4;
# x = 32, y = 32 / 1 = 32, amount 4. cap = 54; space = (5461 - 8) / 8 = 681, strip = 681 / 4 = 170
# >= 54. The strip loop of j with 170 is not made: 2 x 256 / 3 = 170 is not above 170.
# k is unrolled by 4; phase B then unrolls and jams i, the loop whose directions are all =, by the
# amount the unroll-amount choice gives for the leaf under the caps 4, 160, 1: 2.
# Stencil: every direction is = and there is no reduction: no innermost choice, and the only
# outer loop is the concurrent i, so nothing is unrolled.
build_and_compare mmc mm.c -kconc
expect mmc mm.out "$(unrolled 10 4)" "$(unrolled 8 2)"
refuse mmc mm.out "strip mining" "$(unrolled 9 '[0-9]+')" "$(unrolled 15 '[0-9]+')"
grep -q "__lmp_fork( PLmatmul_" LOPT_mmc.c || fail "mmc: matmul is not concurrent"
loop_heads mmc LOPT_mmc.c matmul '^for \( _Li1 = 0; _Li1<=254; _Li1\+=2 \)' \
  '^for \( _Lk1 = 0; _Lk1<=252; _Lk1\+=4 \)' '^for \( _Lj1 = 0; _Lj1<=255; _Lj1\+\+ \)'
loop_heads mmc LOPT_mmc.c stencil '^for \( _Li1 = 1; _Li1<=254; _Li1\+\+ \)'

# --- Sizes as parameters. ---
# The same kinds of nest in routines whose bounds are scalar formals, a stencil over array formals
# in a time loop and a triangular update. A formal such as n is the routine's own copy: a store to
# an array does not define it, so the loops' bounds are invariant in the nest and the index test
# lets the nest through (it refused every nest bounded by a formal before). Integer data, so the
# reordered sums agree exactly; the -kconc builds run on one and four processors and in liblmp's
# reversed and shuffled orders.
cat > sizes.c <<'C'
#include <stdio.h>
#define N 300
static long a[N][N], b[N][N], c[N][N], p[N][N], q[N][N];

void matmul(int n, long alpha) {
  int i, j, k;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      c[i][j] = 0;
      for (k = 0; k < n; k++) c[i][j] += alpha * a[i][k] * b[k][j];
    }
}

void jacobi(int steps, int n, long x[N][N], long y[N][N]) {
  int t, i, j;
  for (t = 0; t < steps; t++) {
    for (i = 1; i < n - 1; i++)
      for (j = 1; j < n - 1; j++) y[i][j] = (x[i][j] + x[i][j - 1] + x[i][j + 1] + x[i + 1][j] + x[i - 1][j]) / 5 + 1;
    for (i = 1; i < n - 1; i++)
      for (j = 1; j < n - 1; j++) x[i][j] = (y[i][j] + y[i][j - 1] + y[i][j + 1] + y[i + 1][j] + y[i - 1][j]) / 5 + 2;
  }
}

void syrk(int n, int m, long alpha, long beta) {
  int i, j, k;
  for (i = 0; i < n; i++) {
    for (j = 0; j <= i; j++) p[i][j] *= beta;
    for (k = 0; k < m; k++)
      for (j = 0; j <= i; j++) p[i][j] += alpha * q[i][k] * q[j][k];
  }
}

int main(void) {
  int i, j;
  unsigned long h = 0;
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) {
      a[i][j] = (i * j + 1) % 7; b[i][j] = (i + 2 * j) % 5;
      p[i][j] = (i * 3 + j) % 11; q[i][j] = (i + j * 5) % 13;
    }
  matmul(N - 3, 3);
  jacobi(4, N, a, b);
  syrk(N - 1, N - 7, 2, 3);
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) h = (h * 31 + (unsigned long)c[i][j]) * 7 + (unsigned long)a[i][j] * 3 + (unsigned long)p[i][j];
  printf("%lu\n", h);
  return 0;
}
C

# orders NAME: the concurrent build NAME run again on one and four processors and in the reversed
# and shuffled orders, each compared with `expected`.
orders() {
  local name=$1 env got
  for env in "OMP_NUM_THREADS=1" "OMP_NUM_THREADS=4" "OMP_NUM_THREADS=4 LMP_TEST_ORDER=reverse" \
    "OMP_NUM_THREADS=4 LMP_TEST_ORDER=shuffle LMP_TEST_SEED=7"; do
    got=$(env $env LMP_TEST_TIMEOUT=60 ./"$name") || fail "$name ($env): exited with $?"
    [ "$got" = "$expected" ] || fail "$name ($env): output differs: $got, expected $expected"
  done
}

reference sizes.c
# Serial: the matrix multiply is blocked as in mm.c (trips unknown: block size 15 in all three
# loops, the k nest unrolled by 3), and so is the triangular update (its k and j loops).
build_and_compare szs sizes.c -knoconcurrentize
expect szs sizes.out "$(block 7 15)" "$(strip 7 15)" "$(block 8 15)" "$(block 10 15)" "$(strip 10 15)" \
  "Line:28  SO   Strip loop for strip mining with block size [0-9]+\."
# Concurrent: algorithm 1 strip-mines the innermost loop with its strip loop outside the concurrent
# loop. Matrix multiply: 681 / 4 = 170 as in mm.c; the triangular update is strip-mined too. The
# stencil runs in the version of a two-version loop under the array formals' disjointness test:
# its only arcs, between x and y, are left out there, so as mm.c's stencil it has no innermost
# choice and keeps its form.
build_and_compare szc sizes.c -kconc
expect szc sizes.out "$(strip 8 170)" "$(block 8 170)" "Line:28  SO   Strip loop for strip mining with block size [0-9]+\."
refuse szc sizes.out "Line:(18|20)  SO .*strip mining"
orders szc
# The cache options reach the strip sizes: CACHESIZE 32 gives the matrix multiply 682 (and the
# triangular update its own), which the estimated trip counts do not pay for: the nests stay
# whole and the printed C differs.
build_and_compare szk sizes.c -kconc -kcachesize=32,1024 -kcacheline=64,64
refuse szk sizes.out "strip mining"
orders szk
sed -n '/^void matmul/,/^}/p' LOPT_szc.c > matmul_default.c
sed -n '/^void matmul/,/^}/p' LOPT_szk.c > matmul_cache.c
[ -s matmul_default.c ] || fail "szc: no matmul in the printed C"
cmp -s matmul_default.c matmul_cache.c && fail "szk: the cache options leave the printed matmul unchanged"

# The same nests, with a transposed update, at trip counts around the strip and block sizes (0, 1,
# 2, 3, 5, 17, 171, 259, 343), under a table of option sets: the blocked, strip-mined and unrolled
# nests must agree with cc in every run.
cat > edges.c <<'C'
#include <stdio.h>
#define N 360
static long a[N][N], b[N][N], c[N][N], p[N][N], q[N][N];
void matmul(int n, long alpha) {
  int i, j, k;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      c[i][j] = 0;
      for (k = 0; k < n; k++) c[i][j] += alpha * a[i][k] * b[k][j];
    }
}
void jacobi(int steps, int n, long x[N][N], long y[N][N]) {
  int t, i, j;
  for (t = 0; t < steps; t++) {
    for (i = 1; i < n - 1; i++)
      for (j = 1; j < n - 1; j++) y[i][j] = (x[i][j] + x[i][j - 1] + x[i][j + 1] + x[i + 1][j] + x[i - 1][j]) / 5 + 1;
    for (i = 1; i < n - 1; i++)
      for (j = 1; j < n - 1; j++) x[i][j] = (y[i][j] + y[i][j - 1] + y[i][j + 1] + y[i + 1][j] + y[i - 1][j]) / 5 + 2;
  }
}
void syrk(int n, int m, long alpha, long beta) {
  int i, j, k;
  for (i = 0; i < n; i++) {
    for (j = 0; j <= i; j++) p[i][j] *= beta;
    for (k = 0; k < m; k++)
      for (j = 0; j <= i; j++) p[i][j] += alpha * q[i][k] * q[j][k];
  }
}
void transpose_add(int n, int m) {
  int i, j;
  for (j = 0; j < m; j++)
    for (i = 0; i < n; i++) c[i][j] += a[j][i] + b[i][j];
}
int main(void) {
  int i, j, r;
  static const int sizes[] = {0, 1, 2, 3, 5, 17, 171, 259, 343};
  unsigned long h = 0;
  for (r = 0; r < 9; r++) {
    int n = sizes[r];
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) {
        a[i][j] = (i * j + 1 + r) % 7; b[i][j] = (i + 2 * j) % 5;
        p[i][j] = (i * 3 + j) % 11; q[i][j] = (i + j * 5) % 13;
      }
    matmul(n, 3);
    jacobi(2, n, a, b);
    syrk(n, n / 2 + 1, 2, 3);
    transpose_add(n, n / 3 + 2 > N ? N : n / 3 + 2);
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) h = (h * 31 + (unsigned long)c[i][j]) * 7 + (unsigned long)a[i][j] * 3 + (unsigned long)p[i][j] + b[i][j];
  }
  printf("%lu\n", h);
  return 0;
}
C
reference edges.c
sets=("-knoconcurrentize" "-kconc" "-kconc -kcachesize=32,1024 -kcacheline=64,64"
  "-knoconcurrentize -kcachesize=32,1024 -kcacheline=64,64" "-kconc -kcachesize=1 -kcacheline=8")
n=0
for set in "${sets[@]}"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  build_and_compare "edge$n" edges.c $set
  grep -q "strip mining" edges.out || fail "edge$n ($set): no nest was strip-mined"
  orders "edge$n"
done

# A matrix product over array formals, called on distinct arrays and in place (the arrays
# overlap). Its nest is a two-version loop under the formals' disjointness test; in the version
# that runs under the test the arcs between C, A and B are left out, so as in mm.c the j loop is
# strip-mined by 170 outside the concurrent loop (it was neither reordered nor blocked before);
# the other version keeps the written order and gives the in-place call its own result.
cat > pmm.c <<'C'
#include <stdio.h>
#define N 300
static long a[N][N], b[N][N], c[N][N];

void gemm(int n, long alpha, long beta, long C[N][N], long A[N][N], long B[N][N]) {
  int i, j, k;
  for (i = 0; i < n; i++) {
    for (j = 0; j < n; j++) C[i][j] *= beta;
    for (k = 0; k < n; k++)
      for (j = 0; j < n; j++) C[i][j] += alpha * A[i][k] * B[k][j];
  }
}

int main(void) {
  int i, j, r;
  static const int sizes[] = {0, 1, 3, 17, 171, 299};
  unsigned long h = 0;
  for (r = 0; r < 6; r++) {
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) { a[i][j] = (i * j + 1 + r) % 7; b[i][j] = (i + 2 * j) % 5; c[i][j] = (i + j) % 3; }
    gemm(sizes[r], 2, 3, c, a, b);
    gemm(sizes[r] / 2, 1, 1, a, a, b); /* in place: the arrays overlap */
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) h = (h * 31 + (unsigned long)c[i][j]) * 7 + (unsigned long)a[i][j];
  }
  printf("%lu\n", h);
  return 0;
}
C
reference pmm.c
build_and_compare pmc pmm.c -kconc
expect pmc pmm.out "$(strip 10 170)" "$(block 10 170)"
orders pmc
build_and_compare pms pmm.c -knoconcurrentize

finish "memory management: the figures hold and the programs agree"
