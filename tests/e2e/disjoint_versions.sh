#!/usr/bin/env bash
# The version of a two-version loop that runs under the C data analysis' disjointness test: a
# matrix product over array formals, unrolled and jammed by memory management under -kconc, is
# called on distinct arrays and on overlapping ones (C is A, C is B), so that both versions run,
# and compared with cc at 1 and 4 threads and in liblmp's test orders, and serially. In the tested
# version the arcs between C and B are not dependences, so the repeated updates of one element of
# C go through one temporary (loaded once, stored once); the other version keeps its updates of C
# in memory. The microtask takes the pointer C, which it stores through but never assigns, by value.
# Usage: disjoint_versions.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > pmm.c <<'C'
#include <stdio.h>
#define N 96
static double a[N][N], b[N][N], c[N][N];

void gemm(int n, double alpha, double beta, double C[N][N], double A[N][N], double B[N][N]) {
  int i, j, k;
  for (i = 0; i < n; i++) {
    for (j = 0; j < n; j++) C[i][j] *= beta;
    for (k = 0; k < n; k++)
      for (j = 0; j < n; j++) C[i][j] += alpha * A[i][k] * B[k][j];
  }
}

/* A global array beside a formal: its rows are subscripted in the test. */
static double g[N][N];
void add(int n, double C[N][N]) {
  int i, j;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) C[i][j] += g[i][j];
}

int main(void) {
  int i, j, r;
  static const int sizes[] = {0, 1, 2, 3, 5, 17, 70, 95};
  double h = 0;
  for (r = 0; r < 8; r++) {
    int n = sizes[r];
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) { a[i][j] = (i * j + 1 + r) % 7; b[i][j] = (i + 2 * j) % 5; c[i][j] = (i + j) % 3; }
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) g[i][j] = (i + 3 * j) % 4;
    add(n, c);
    gemm(n, 2, 3, c, a, b);
    /* C is A, then C is B (the product reads what it wrote): the values grow with n at every
       row, and from n = 17 on they would overflow to inf and nan, which hide any difference. */
    if (n <= 5) {
      gemm(n, 1, 1, a, a, b);
      gemm(n, 1, 2, b, a, b);
    }
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) h = h * 0.5 + c[i][j] + 3 * a[i][j] + 7 * b[i][j];
  }
  printf("%.17g\n", h);
  return 0;
}
C

reference pmm.c
build_and_compare conc pmm.c -kconc
for env in "OMP_NUM_THREADS=1" "OMP_NUM_THREADS=4" "OMP_NUM_THREADS=4 LMP_TEST_ORDER=reverse" \
  "OMP_NUM_THREADS=4 LMP_TEST_ORDER=shuffle LMP_TEST_SEED=5"; do
  # shellcheck disable=SC2086
  got=$(env $env LMP_TEST_TIMEOUT=60 ./conc) || fail "conc ($env): exited with $?"
  [ "$got" = "$expected" ] || fail "conc ($env): output differs: $got, expected $expected"
done
build_and_compare serial pmm.c
# The test computes its address ranges only where the loops run: at n = 0 the last row, C[n-1],
# is outside the array, which the undefined-behaviour sanitizer reports for a global array's.
if "$bin/lorc" -optimize -kconc -Fesanitized pmm.c -O1 -fsanitize=undefined -fno-sanitize-recover=undefined > sanitized.log 2>&1; then
  got=$(./sanitized 2>&1) || fail "sanitized: exited with $?: $got"
  [ "$got" = "$expected" ] || fail "sanitized: output differs: $got, expected $expected"
else
  fail "sanitized: lorc failed: $(cat sanitized.log)"
fi

# The two versions of gemm in the printed C: the branch under the overlap test (as written) and
# the one under its negation (transformed), split at the ELSE of the test's indentation. The test
# begins with the loops' trip condition.
sed -n '/^void gemm(/,/^}/p' LOPT_conc.c > gemm.c
awk '/^ *if \(!\(1 <= n && \(\(\(char/ && !indent { indent = match($0, /[^ ]/) - 1; part = "copy"; next }
     indent && part == "copy" && $0 ~ ("^" sprintf("%" indent "s", "") "} else \\{") { part = "tested"; next }
     part { print > (part ".c") }' gemm.c
[ -s copy.c ] && [ -s tested.c ] || fail "conc: no two-version loop in gemm:
$(cat gemm.c)"
sed -n '/^void PLgemm_(/,/^}/p' LOPT_conc.c > microtask.c
[ -s microtask.c ] || fail "conc: no microtask for gemm"

# has FILE PATTERN / lacks FILE PATTERN: a line of FILE matches the extended expression, or none.
has() { grep -Eq -- "$2" "$1" || fail "conc: no line of $1 matches '$2'"; }
lacks() { ! grep -Eq -- "$2" "$1" || fail "conc: a line of $1 matches '$2': $(grep -E -- "$2" "$1" | head -3)"; }
# The jammed updates of C[i][j+1] for k, k+1, k+2 and k+3: loaded into a temporary with the first,
# added up there, stored once.
for f in tested.c microtask.c; do
  has "$f" '^ *(_L[A-Za-z_0-9]+) = C(\[0\])?\[_Li1\]\[_Lj1\+1\] \+ _L[A-Za-z_0-9]+ \* B\[_Lk1\]\[_Lj1\+1\];'
  has "$f" '^ *_L[A-Za-z_0-9]+ \+=  _L[A-Za-z_0-9]+ \* B\[_Lk1\+3\]\[_Lj1\+1\];'
  has "$f" '^ *C(\[0\])?\[_Li1\]\[_Lj1\+1\] = _L[A-Za-z_0-9]+;'
  lacks "$f" '^ *C(\[0\])?\[_Li1\]\[_Lj1\+1\] \+= '
done
# The other version: every update of C stays in memory; no temporary takes up an element of C to
# add to it.
has copy.c '^ *C\[i\]\[j\+1\] \+=  alpha \* A\[i\]\[k\] \* B\[k\]\[j\+1\];'
lacks copy.c '^ *_L[A-Za-z_0-9]+ = C\[[^]]*\]\[[^]]*\] \+ '
# The fork passes C itself, and the microtask declares it as the routine does.
grep -Eq '__lmp_fork\( PLgemm_, [0-9]+, (.*, )?C(,| \))' LOPT_conc.c || fail "conc: the fork passes C by address"
has microtask.c '^ *double  \(\*C\)\[96\];'

finish "disjoint versions: the tested version keeps C's element in a temporary and the programs agree"
