#!/usr/bin/env bash
# Loops under a user's OpenMP directive, built with -fopenmp by cc and by `lorc -optimize` and run
# on four threads for n = 0, 1 and more: code floating, invariant-IF floating, unrolling and the
# srlcd treatment leave them as written, so that the directive still stands right in front of
# its loop and no temporary of the routine is shared among the threads.
# Usage: directive_loops.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"
export OMP_NUM_THREADS=4

cat > prog.c <<'C'
#include <stdio.h>
double c[64][64], b[64][64], a[64], acc[64];
double p = 2, q = 3;
void run(int n)
{
    int i, j;
#pragma omp parallel for private(j)
    for (i = 0; i < n; i++) {
        for (j = 1; j < n; j++) c[i][j] = c[i][j-1] + b[i][j] * (p * q);
    }
#pragma omp parallel for private(j)
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) { if (p > q) a[i] += b[i][j] * (p + q); else a[i] -= b[i][j]; }
    }
#pragma omp parallel for private(j)
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) acc[i] = acc[i] + b[j][i] * (p - q);
}
int main(void)
{
    static const int ns[] = {0, 1, 5, 63};
    int k, i, j;
    double s = 0;
    for (i = 0; i < 64; i++) for (j = 0; j < 64; j++) b[i][j] = i + j;
    for (k = 0; k < 4; k++) {
        run(ns[k]);
        for (i = 0; i < 64; i++) for (j = 0; j < 64; j++) s += c[i][j];
        for (i = 0; i < 64; i++) s += a[i] + acc[i];
        printf("%d %g\n", ns[k], s);
    }
    return 0;
}
C

reference prog.c -fopenmp
for options in "" "-ksrlcd" "-khli=3"; do
  name=omp$(echo "$options" | tr -dc 'a-z0-9')
  build_and_compare "$name" prog.c -fopenmp $options || continue
  # Each directive is followed by its own loop, and the routine holds no temporary.
  [ "$(awk '/^# *pragma omp parallel for/ { p = 1; next } p && (/^#/ || /^ *$/) { next }
            p { n += /^ *for \(/; p = 0 } END { print n + 0 }' "LOPT_$name.c")" -eq 3 ] ||
    fail "$name: a directive no longer stands in front of its loop"
  if awk '/^void run/,/^}/' "LOPT_$name.c" | grep -qE '_L[a-z]+[0-9]+'; then
    fail "$name: a temporary was made in the loops under the directives"
  fi
done
finish "directive loops: ok"
