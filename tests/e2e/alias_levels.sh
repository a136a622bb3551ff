#!/usr/bin/env bash
# Pointer analysis at every alias level: a program whose pointers never alias (matrix multiply
# over pointer formals, pointer copies, array decay, a member holding a pointer, a pointer to a
# pointer, constants set once) built with cc and with `lorc -optimize -karl=N` for N = 0 to 4;
# every build prints what cc's does.
# Usage: alias_levels.sh BIN_DIR
set -euo pipefail
bin=$1
source "$(dirname "$0")/differential_lib.sh"

cat > alias.c <<'C'
#include <stdio.h>

struct holder { double *row; int n; };

static void matmul(double *a, double *b, double *c, int n)
{
    int i, j, k;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            double s = 0.0;
            for (k = 0; k < n; k++) s += a[i * n + k] * b[k * n + j];
            c[i * n + j] = s;
        }
}

static int walk(int *p, int n)
{
    int *q, **pp, s = 0, i;
    q = p;
    pp = &q;
    for (i = 0; i < n; i++) { s += **pp; *pp = *pp + 1; }
    return s + (int) (q - p);
}

static double sum_rows(struct holder *h)
{
    double s = 0.0;
    int i;
    for (i = 0; i < h->n; i++) s += h->row[i];
    return s;
}

int main(void)
{
    double a[16], b[16], c[16];
    int v[10], i, n;
    struct holder h;
    n = 4;
    for (i = 0; i < 16; i++) { a[i] = i + 1; b[i] = 16 - i; c[i] = 0; }
    for (i = 0; i < 10; i++) v[i] = i * i;
    matmul(a, b, c, n);
    h.row = c;
    h.n = 16;
    printf("%g %g %g %g\n", c[0], c[5], c[15], sum_rows(&h));
    printf("%d\n", walk(v, 10));
    return 0;
}
C

reference alias.c
for level in 0 1 2 3 4; do build_and_compare "level$level" alias.c "-karl=$level" || true; done

finish "alias levels: all programs agree"
