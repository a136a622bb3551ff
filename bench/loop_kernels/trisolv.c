/* Forward substitution L X = B with many right-hand sides: each row of X depends on the rows
   above it, the columns of the right-hand side are independent. */
#include <stdio.h>

#ifdef SMALL
#define N 50
#define M 40
#endif
#ifndef N
#define N 1200
#endif
#ifndef M
#define M 1000
#endif

static double L[N][N], X[N][M];

void init(int n, int m, double L[N][N], double X[N][M])
{
    int i, j;
    for (i = 0; i < n; i++) {
        for (j = 0; j <= i; j++)
            L[i][j] = (double) ((i + n - j + 1) * 2) / n / n;
        L[i][i] = 1.0 + (double) (i % 5);
        for (j = i + 1; j < n; j++)
            L[i][j] = 0.0;
    }
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++)
            X[i][j] = (double) ((i * j) % 17) / 17.0 + 1.0;
}

void kernel_trisolv(int n, int m, double L[N][N], double X[N][M])
{
    int i, j, k;
#pragma scop
    for (i = 0; i < n; i++) {
        for (k = 0; k < i; k++)
            for (j = 0; j < m; j++)
                X[i][j] -= L[i][k] * X[k][j];
        for (j = 0; j < m; j++)
            X[i][j] /= L[i][i];
    }
#pragma endscop
}

int main(void)
{
    int i, j;
    double sum = 0.0;
    init(N, M, L, X);
    kernel_trisolv(N, M, L, X);
    for (i = 0; i < N; i++)
        for (j = 0; j < M; j++)
            sum += X[i][j] * ((i + j) % 4 + 1);
    printf("trisolv %.6e\n", sum);
    return 0;
}
