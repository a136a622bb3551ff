/* A five-point stencil on a grid, in a time loop over two arrays. */
#include <stdio.h>

#ifdef SMALL
#define N 40
#define TSTEPS 10
#endif
#ifndef N
#define N 1000
#endif
#ifndef TSTEPS
#define TSTEPS 100
#endif

static double A[N][N], B[N][N];

void init(int n, double A[N][N], double B[N][N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            /* The cast binds to i, so the product is formed in double. For n = 1000, i = j = 1
               gives 5 / 1000 in A and 7 / 1000 in B. */
            A[i][j] = ((double) i * (j + 2) + 2) / n;
            B[i][j] = ((double) i * (j + 3) + 3) / n;
        }
}

void kernel_jacobi_2d(int tsteps, int n, double A[N][N], double B[N][N])
{
    int t, i, j;
#pragma scop
    for (t = 0; t < tsteps; t++) {
        /* The border rows and columns are only read, which keeps i - 1 and j + 1 within the grid. */
        for (i = 1; i < n - 1; i++)
            for (j = 1; j < n - 1; j++)
                B[i][j] = 0.2 * (A[i][j] + A[i][j - 1] + A[i][1 + j] + A[1 + i][j] + A[i - 1][j]);
        /* The second sweep averages the finished B back into A, so A holds the latest grid after
           every step, as the sum in main expects. */
        for (i = 1; i < n - 1; i++)
            for (j = 1; j < n - 1; j++)
                A[i][j] = 0.2 * (B[i][j] + B[i][j - 1] + B[i][1 + j] + B[1 + i][j] + B[i - 1][j]);
    }
#pragma endscop
}

int main(void)
{
    int i, j;
    double sum = 0.0;
    init(N, A, B);
    kernel_jacobi_2d(TSTEPS, N, A, B);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            sum += A[i][j] * ((i + j) % 5 + 1);
    printf("jacobi-2d %.6e\n", sum);
    return 0;
}
