/* Loops over pointer formals: a polynomial of each element and a smoothing pass, through
   pointers the caller may have made overlap (here they do not). */
#include <stdio.h>
#include <stdlib.h>

#ifdef SMALL
#define N 3000
#define REPS 4
#endif
#ifndef N
#define N 1000000
#endif
#ifndef REPS
#define REPS 60
#endif

void kernel_poly(int n, double *p, double *q)
{
    int i;
    double v;
#pragma scop
    for (i = 0; i < n; i++) {
        v = p[i];
        q[i] = ((((((v * 0.5 + 0.25) * v - 0.125) * v + 0.0625) * v - 0.03125) * v + 0.015625) * v
                - 0.0078125) * v + 1.0;
    }
#pragma endscop
}

void kernel_smooth(int n, double *p, double *q)
{
    int i;
#pragma scop
    for (i = 1; i < n - 1; i++)
        p[i] = 0.125 * q[i - 1] + 0.25 * q[i] + 0.125 * q[i + 1];
#pragma endscop
}

int main(void)
{
    int i, r;
    double sum = 0.0;
    double *p = (double *) malloc(N * sizeof(double));
    double *q = (double *) malloc(N * sizeof(double));
    for (i = 0; i < N; i++) {
        p[i] = (double) (i % 1000) / 1000.0;
        q[i] = 0.0;
    }
    for (r = 0; r < REPS; r++) {
        kernel_poly(N, p, q);
        kernel_smooth(N, p, q);
    }
    for (i = 0; i < N; i++)
        sum += p[i] * (i % 5 + 1);
    printf("pointers %.6e\n", sum);
    free(p);
    free(q);
    return 0;
}
