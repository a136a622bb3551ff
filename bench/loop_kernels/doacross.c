/* A recurrence of distance 1 beside independent work in each iteration: each row's weighted
   sum is independent, the running value carries from row to row. */
#include <stdio.h>

#ifdef SMALL
#define N 60
#define M 50
#define REPS 3
#endif
#ifndef N
#define N 4000
#endif
#ifndef M
#define M 4000
#endif
#ifndef REPS
#define REPS 20
#endif

static double B[N][M], w[M], a[N], s[N];

void init(int n, int m, double B[N][M], double w[M], double a[N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++)
            B[i][j] = (double) ((i + 3 * j) % 11) / 11.0 - 0.5;
    for (j = 0; j < m; j++)
        w[j] = 1.0 / (j + 1);
    for (i = 0; i < n; i++)
        a[i] = 0.0;
}

void kernel_doacross(int n, int m, double B[N][M], double w[M], double a[N], double s[N])
{
    int i, j;
    double t;
#pragma scop
    for (i = 1; i < n; i++) {
        t = 0.0;
        for (j = 0; j < m; j++)
            t += B[i][j] * w[j];
        s[i] = t;
        a[i] = a[i - 1] * 0.5 + t;
    }
#pragma endscop
}

int main(void)
{
    int i, r;
    double sum = 0.0;
    init(N, M, B, w, a);
    for (r = 0; r < REPS; r++) {
        kernel_doacross(N, M, B, w, a, s);
        w[r % M] += 0.001;
    }
    for (i = 0; i < N; i++)
        sum += a[i] * (i % 7 + 1) + s[i];
    printf("doacross %.6e\n", sum);
    return 0;
}
