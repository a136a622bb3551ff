/* Levinson-Durbin: the Toeplitz system solved by a recurrence over k whose three inner loops
   each run k iterations, taken for many right-hand sides. */
#include <stdio.h>

#ifdef SMALL
#define N 200
#define REPS 3
#endif
#ifndef N
#define N 2000
#endif
#ifndef REPS
#define REPS 60
#endif

static double r[N], y[N];

void init(int n, double r[N], int rep)
{
    int i;
    for (i = 0; i < n; i++)
        r[i] = 1.0 / (n + 1 - i + rep) * 0.5;
}

void kernel_durbin(int n, double r[N], double y[N])
{
    double z[N];
    double alpha, beta, sum;
    int i, k;
#pragma scop
    y[0] = -r[0];
    beta = 1.0;
    alpha = -r[0];
    for (k = 1; k < n; k++) {
        beta = (1 - alpha * alpha) * beta;
        sum = 0.0;
        for (i = 0; i < k; i++)
            sum += r[k - i - 1] * y[i];
        alpha = -(r[k] + sum) / beta;
        for (i = 0; i < k; i++)
            z[i] = y[i] + alpha * y[k - i - 1];
        for (i = 0; i < k; i++)
            y[i] = z[i];
        y[k] = alpha;
    }
#pragma endscop
}

int main(void)
{
    int i, rep;
    double sum = 0.0;
    for (rep = 0; rep < REPS; rep++) {
        init(N, r, rep);
        kernel_durbin(N, r, y);
        for (i = 0; i < N; i++)
            sum += y[i] * (i % 3 + 1);
    }
    printf("durbin %.6e\n", sum);
    return 0;
}
