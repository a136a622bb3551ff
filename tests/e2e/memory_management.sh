#!/usr/bin/env bash
# Memory management through the whole kernel: a matrix multiply on static arrays (N = 256) and a
# 2-D stencil, built with cc and with `lorc -optimize` (serial, -noconcurrentize, and with -kconc),
# run and compared (integer-valued data, so a reordered sum gives the same result). The serial run
# takes algorithm 2: the listing shows the strip loops and the unrolling it chose.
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
reference mm.c
build_and_compare mms mm.c -knoconcurrentize
cp mm.out LIST_mms.txt 2>/dev/null || true
build_and_compare mmd mm.c
build_and_compare mmc mm.c -kconc
finish "memory management: the programs agree"
