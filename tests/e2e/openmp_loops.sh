#!/usr/bin/env bash
# Programs that run their own loops in threads with OpenMP, built with cc -fopenmp and with
# `lorc -optimize -fopenmp` under a table of option sets, run on 4 threads a few times and compared.
# Loops under `#pragma omp parallel for` (private and reduction clauses) go through the kernel,
# which leaves them as written: a temporary it gave the body (the common temporary of references
# joined by dependence arcs) would be one variable for every thread, and a loop fused with its
# neighbour would put the pragma in front of another statement. A parallel region, and a parallel
# loop whose body declares a variable (which the kernel would move to the routine, shared), send
# the source around the kernel with a warning.
# Usage: openmp_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > omp_loops.c <<'C'
#include <stdio.h>

#define N 200
static double a[N][N], b[N][N], c[N][N], v[N], w[N];
static int ia[N * 8];

static void fill(void)
{
    int i, j;
    for (i = 0; i < N; i++) {
        v[i] = i % 7;
        w[i] = (i * 3) % 11;
        for (j = 0; j < N; j++) {
            a[i][j] = (i + 2 * j) % 13;
            b[i][j] = (3 * i + j) % 17;
            c[i][j] = 0;
        }
    }
}

int main(void)
{
    int i, j, k;
    double s = 0, t, u;
    long check = 0;
    fill();
    /* A nest whose inner statement reads and writes one element. */
#pragma omp parallel for private(j)
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) a[i][j] = a[i][j] * j + b[i][j];
    /* A product with an invariant of the inner loop. */
#pragma omp parallel for private(j, k)
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            for (k = 0; k < N; k++) c[i][j] = c[i][j] + a[i][k] * b[k][j];
    /* A private scalar and a reduction clause. */
#pragma omp parallel for private(t, u) reduction(+:s)
    for (i = 0; i < N; i++) {
        t = v[i] * 2 + w[i];
        u = t * t - v[i];
        s = s + u;
        w[i] = u;
    }
    /* A flat array walked with a stride. */
#pragma omp parallel for
    for (i = 0; i < N * 8; i += 2) {
        ia[i] = i * 3;
        ia[i + 1] = ia[i] + 1;
    }
    /* A row recurrence inside each parallel row. */
#pragma omp parallel for private(j)
    for (i = 0; i < N; i++)
        for (j = 1; j < N; j++) b[i][j] = b[i][j - 1] * 0.5 + a[i][j];
    /* An inner loop with a reduction into a row element. */
#pragma omp parallel for private(j)
    for (i = 0; i < N; i++) {
        v[i] = 0;
        for (j = 0; j < N; j++) v[i] = v[i] + c[i][j] * w[j];
    }
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) check += (long) (c[i][j] + b[i][j]) % 1000;
    for (i = 0; i < N * 8; i++) check += ia[i] % 7;
    for (i = 0; i < N; i++) check += (long) v[i] % 101;
    printf("%.1f %ld\n", s, check);
    return 0;
}
C

if ! cc -w -fopenmp omp_loops.c -o reference 2> cc.log; then
  echo "cc -fopenmp does not build: skipped"
  exit 77
fi
expected=$(OMP_NUM_THREADS=4 ./reference)

while read -r name options; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  if ! "$bin/lorc" -optimize -fopenmp $options -o "$name" omp_loops.c > "$name.log" 2>&1; then
    fail "$name: lorc failed"
    cat "$name.log" >&2
    continue
  fi
  grep -q '^0 errors in file omp_loops.c$' "$name.log" || fail "$name: not through the kernel: $(cat "$name.log")"
  for run in 1 2 3; do
    got=$(OMP_NUM_THREADS=4 ./"$name") || fail "$name: exited with $?"
    [ "$got" = "$expected" ] || { fail "$name: run $run prints $got, expected $expected"; break; }
  done
done <<'SETS'
default
unroll8  -kunroll=8
fuse     -kfuse
ar4      -karl=4
conc     -kconc
SETS

# Around the kernel, each with the warning naming its first directive that the kernel does not take.
cat > region.c <<'C'
#include <stdio.h>
static double a[300], b[300];
int main(void)
{
    int i;
    double s = 0;
    for (i = 0; i < 300; i++) a[i] = i % 7;
#pragma omp parallel
    {
#pragma omp for reduction(+:s)
        for (i = 0; i < 300; i++) s = s + a[i] * 2;
    }
    printf("%.1f\n", s);
    return 0;
}
C
cat > body_declares.c <<'C'
#include <stdio.h>
static double a[300][300], r[300];
int main(void)
{
    int i, j;
    for (i = 0; i < 300; i++)
        for (j = 0; j < 300; j++) a[i][j] = (i * j) % 13;
#pragma omp parallel for private(j)
    for (i = 0; i < 300; i++) {
        double t = 0;
        for (j = 0; j < 300; j++) t = t + a[i][j];
        r[i] = t;
    }
    for (i = 1; i < 300; i++) r[0] = r[0] + r[i] * (i % 3);
    printf("%.1f\n", r[0]);
    return 0;
}
C
while IFS='|' read -r program directive; do
  [ -n "$program" ] || continue
  cc -w -fopenmp "$program.c" -o "$program.ref"
  expected=$(OMP_NUM_THREADS=4 ./"$program.ref")
  if "$bin/lorc" -optimize -fopenmp -o "$program" "$program.c" > "$program.log" 2>&1; then
    grep -qxF "Warning: the directive $directive in $program.c is not taken by the kernel; compiled without optimization" \
      "$program.log" || fail "$program: no warning: $(cat "$program.log")"
    got=$(OMP_NUM_THREADS=4 ./"$program") || fail "$program: exited with $?"
    [ "$got" = "$expected" ] || fail "$program: prints $got, expected $expected"
  else
    fail "$program: lorc failed"
    cat "$program.log" >&2
  fi
done <<'PROGRAMS'
region|#pragma omp parallel
body_declares|#pragma omp parallel for private(j)
PROGRAMS

# Without -fopenmp the host compiler ignores the directives, and so must the compile of the
# kernel's output under -kconc, whose runtime is linked with OpenMP: the compile took -fopenmp
# too, and a loop its author left to one thread (a sum without its reduction clause) raced.
cat > serial_directive.c <<'C'
#include <stdio.h>
int main(void)
{
    long s = 0;
    int i;
#pragma omp parallel for
    for (i = 0; i < 1000000; i++)
        s += i % 7;
    printf("%ld\n", s);
    return 0;
}
C
reference serial_directive.c
for flags in "-kconc" "-kconc -kminconcurrent=1"; do
  # shellcheck disable=SC2086
  if "$bin/lorc" -optimize $flags -o serial_directive serial_directive.c > serial_directive.log 2>&1; then
    for run in 1 2 3; do
      got=$(OMP_NUM_THREADS=4 ./serial_directive)
      [ "$got" = "$expected" ] || fail "serial_directive $flags (run $run): prints $got, expected $expected"
    done
  else
    fail "serial_directive $flags: lorc failed: $(cat serial_directive.log)"
  fi
done

finish "OpenMP loops: every option set runs them as cc -fopenmp does"
