/* C = alpha A B + beta C over square matrices. */
#include <stdio.h>

#ifdef SMALL
#define N 40
#endif
#ifndef N
#define N 600
#endif

static double A[N][N], B[N][N], C[N][N];

void init(int n, double A[N][N], double B[N][N], double C[N][N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            /* The remainder is taken in int and the cast comes before the division, so each
               element lies in [0, 1): for n = 600, i = 2, j = 3 gives 7 / 600. */
            A[i][j] = (double) ((i * j + 1) % n) / n;
            B[i][j] = (double) ((i * (j + 1) + 2) % n) / n;
            C[i][j] = (double) ((i * (j + 2) + 3) % n) / n;
        }
}

void kernel_gemm(int n, double alpha, double beta, double A[N][N], double B[N][N], double C[N][N])
{
    int i, j, k;
#pragma scop
    for (i = 0; i < n; i++) {
        /* The row is scaled before any product is added, so beta reaches only the old C. */
        for (j = 0; j < n; j++)
            C[i][j] *= beta;
        /* With k outside j, A[i][k] stays fixed while C and B are walked along their rows. */
        for (k = 0; k < n; k++)
            for (j = 0; j < n; j++)
                C[i][j] += alpha * A[i][k] * B[k][j];
    }
#pragma endscop
}

int main(void)
{
    int i, j;
    double sum = 0.0;
    init(N, A, B, C);
    kernel_gemm(N, 1.5, 1.2, A, B, C);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            sum += C[i][j] * ((i + j) % 7 + 1);
    printf("gemm %.6e\n", sum);
    return 0;
}
