/* A three-point stencil on a line, in a time loop over two arrays. */
#include <stdio.h>

#ifdef SMALL
#define N 400
#define TSTEPS 20
#endif
#ifndef N
#define N 200000
#endif
#ifndef TSTEPS
#define TSTEPS 2000
#endif

static double A[N], B[N];

void init(int n, double A[N], double B[N])
{
    int i;
    for (i = 0; i < n; i++) {
        /* The end elements differ between the arrays (2 / n in A[0], 3 / n in B[0]) and are never
           rewritten, so the two sweeps see different boundary values. */
        A[i] = ((double) i + 2) / n;
        B[i] = ((double) i + 3) / n;
    }
}

void kernel_jacobi_1d(int tsteps, int n, double A[N], double B[N])
{
    int t, i;
#pragma scop
    for (t = 0; t < tsteps; t++) {
        /* Writing to B keeps A[i - 1] at its old value; updating in place would feed new values
           into the next element. */
        for (i = 1; i < n - 1; i++)
            B[i] = 0.33333 * (A[i - 1] + A[i] + A[i + 1]);
        for (i = 1; i < n - 1; i++)
            A[i] = 0.33333 * (B[i - 1] + B[i] + B[i + 1]);
    }
#pragma endscop
}

int main(void)
{
    int i;
    double sum = 0.0;
    init(N, A, B);
    kernel_jacobi_1d(TSTEPS, N, A, B);
    for (i = 0; i < N; i++)
        sum += A[i] * (i % 9 + 1);
    printf("jacobi-1d %.6e\n", sum);
    return 0;
}
