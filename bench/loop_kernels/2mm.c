/* D = alpha A B C + beta D, through the temporary tmp = alpha A B. */
#include <stdio.h>

#ifdef SMALL
#define N 40
#endif
#ifndef N
/* Applies only when N is still undefined, so a size given on the compile command or by SMALL wins. */
#define N 500
#endif

static double A[N][N], B[N][N], C[N][N], D[N][N], tmp[N][N];

void init(int n, double A[N][N], double B[N][N], double C[N][N], double D[N][N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            /* The remainder is taken in int and cast before the division, so values lie in [0, 1):
               n = 40, i = 3, j = 4 gives 13 / 40 = 0.325. */
            A[i][j] = (double) ((i * j + 1) % n) / n;
            B[i][j] = (double) (i * (j + 1) % n) / n;
            C[i][j] = (double) ((i * (j + 3) + 1) % n) / n;
            D[i][j] = (double) (i * (j + 2) % n) / n;
        }
}

void kernel_2mm(int n, double alpha, double beta, double tmp[N][N], double A[N][N], double B[N][N],
                double C[N][N], double D[N][N])
{
    int i, j, k;
#pragma scop
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            tmp[i][j] = 0.0;
            for (k = 0; k < n; k++)
                tmp[i][j] += alpha * A[i][k] * B[k][j];
        }
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
            /* Scaled once, before the k loop adds to it; row i of tmp must be complete by now. */
            D[i][j] *= beta;
            for (k = 0; k < n; k++)
                D[i][j] += tmp[i][k] * C[k][j];
        }
#pragma endscop
}

int main(void)
{
    int i, j;
    double sum = 0.0;
    init(N, A, B, C, D);
    kernel_2mm(N, 1.5, 1.2, tmp, A, B, C, D);
    /* Weights of 1 to 5 make the sum depend on where values stand: D[0][1] counts 3 times, D[1][0]
       twice. */
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            sum += D[i][j] * ((i + 2 * j) % 5 + 1);
    printf("2mm %.6e\n", sum);
    return 0;
}
