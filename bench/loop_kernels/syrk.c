/* The symmetric rank-k update C = alpha A A^T + beta C, on the lower triangle. */
#include <stdio.h>

#ifdef SMALL
#define N 40
#define M 30
#endif
#ifndef N
#define N 1000
#endif
#ifndef M
#define M 800
#endif

static double A[N][M], C[N][N];

void init(int n, int m, double A[N][M], double C[N][N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++)
            A[i][j] = (double) ((i * j + 1) % n) / n;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            C[i][j] = (double) ((i * j + 2) % m) / m;
}

void kernel_syrk(int n, int m, double alpha, double beta, double A[N][M], double C[N][N])
{
    int i, j, k;
#pragma scop
    for (i = 0; i < n; i++) {
        /* Row i stops at the diagonal, so elements with j > i keep their initial values, neither
           scaled nor updated. Row 0 touches C[0][0] alone. */
        for (j = 0; j <= i; j++)
            C[i][j] *= beta;
        /* A[i][k] is fixed in the inner loop while A[j][k] steps down a column, M doubles apart. */
        for (k = 0; k < m; k++)
            for (j = 0; j <= i; j++)
                C[i][j] += alpha * A[i][k] * A[j][k];
    }
#pragma endscop
}

int main(void)
{
    int i, j;
    double sum = 0.0;
    init(N, M, A, C);
    kernel_syrk(N, M, 1.5, 1.2, A, C);
    /* The sum covers the updated triangle only; weights 1 to 3 make it depend on position. */
    for (i = 0; i < N; i++)
        for (j = 0; j <= i; j++)
            sum += C[i][j] * ((i + j) % 3 + 1);
    printf("syrk %.6e\n", sum);
    return 0;
}
