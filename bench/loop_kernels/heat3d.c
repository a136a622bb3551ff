/* The heat equation on a cube: a seven-point stencil in a time loop over two arrays. */
#include <stdio.h>

#ifdef SMALL
#define N 16
#define TSTEPS 5
#endif
#ifndef N
#define N 100
#endif
#ifndef TSTEPS
#define TSTEPS 50
#endif

static double A[N][N][N], B[N][N][N];

void init(int n, double A[N][N][N], double B[N][N][N])
{
    int i, j, k;
    /* Both arrays need the same start, because the kernel never writes the faces and reads them
       from A in one sweep and B in the other. At i = j = k = 0 with n = 100 the value is 10. */
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            for (k = 0; k < n; k++)
                A[i][j][k] = B[i][j][k] = (double) (i + j + (n - k)) * 10 / n;
}

void kernel_heat_3d(int tsteps, int n, double A[N][N][N], double B[N][N][N])
{
    int t, i, j, k;
#pragma scop
    /* Each step sweeps twice, A to B and back, so 50 steps make 100 sweeps and the result ends in
       A. */
    for (t = 1; t <= tsteps; t++) {
        /* Indices 1 to n - 2 keep every neighbour inside the cube. The centre weighs 1 - 6 * 0.125
           = 0.25 in total and each neighbour 0.125, which sum to 1. */
        for (i = 1; i < n - 1; i++)
            for (j = 1; j < n - 1; j++)
                for (k = 1; k < n - 1; k++)
                    B[i][j][k] = 0.125 * (A[i + 1][j][k] - 2.0 * A[i][j][k] + A[i - 1][j][k])
                               + 0.125 * (A[i][j + 1][k] - 2.0 * A[i][j][k] + A[i][j - 1][k])
                               + 0.125 * (A[i][j][k + 1] - 2.0 * A[i][j][k] + A[i][j][k - 1])
                               + A[i][j][k];
        /* This nest reads B at i + 1, so the first must have finished. */
        for (i = 1; i < n - 1; i++)
            for (j = 1; j < n - 1; j++)
                for (k = 1; k < n - 1; k++)
                    A[i][j][k] = 0.125 * (B[i + 1][j][k] - 2.0 * B[i][j][k] + B[i - 1][j][k])
                               + 0.125 * (B[i][j + 1][k] - 2.0 * B[i][j][k] + B[i][j - 1][k])
                               + 0.125 * (B[i][j][k + 1] - 2.0 * B[i][j][k] + B[i][j][k - 1])
                               + B[i][j][k];
    }
#pragma endscop
}

int main(void)
{
    int i, j, k;
    double sum = 0.0;
    init(N, A, B);
    kernel_heat_3d(TSTEPS, N, A, B);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            for (k = 0; k < N; k++)
                sum += A[i][j][k] * ((i + j + k) % 3 + 1);
    printf("heat-3d %.6e\n", sum);
    return 0;
}
