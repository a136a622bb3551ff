#include <stdio.h>

#define N 512
#define M 16
double B[N][M], w[M], s[N], a[N];
double d[N], e[N], f[N], g[N];
double x[N], y[N], z[N];

/* A dot product per row into a scalar local to the loop beside a recurrence that reads it: the
   statements of the scalar stay in one piece, made concurrent; the recurrence stays serial. */
static void rows(void)
{
    int i, j;
    double t;
    for (i = 1; i < N; i++) { /* concurrent */
        t = 0;
        for (j = 0; j < M; j++)
            t += B[i][j] * w[j];
        s[i] = t;
        a[i] = a[i - 1] * 0.5 + s[i];
    }
}

/* An IF construct beside a recurrence: the IF and both of its parts stay in one concurrent loop. */
static void branches(void)
{
    int i;
    for (i = 1; i < N; i++) { /* concurrent */
        if (e[i] > 3) {
            d[i] = e[i] * 2;
            f[i] = d[i] + 1;
        } else {
            d[i] = -e[i];
        }
        g[i] = g[i - 1] * 0.25 + d[i];
    }
}

/* A scalar local to the loop read by two statements, beside a recurrence: the scalar's three
   statements make one concurrent loop, the recurrence a serial one after it. */
static void shared_scalar(void)
{
    int i;
    double t;
    for (i = 1; i < N; i++) { /* concurrent */
        t = e[i] * 3 + 1;
        x[i] = t + w[i % M];
        y[i] = t * t - x[i];
        z[i] = z[i - 1] * 0.5 + y[i];
    }
}

int main(void)
{
    int i, j, k;
    double h = 0;
    for (i = 0; i < N; i++) {
        for (j = 0; j < M; j++)
            B[i][j] = (i * 7 + j * 3) % 11;
        e[i] = (i * 5) % 7;
    }
    for (j = 0; j < M; j++)
        w[j] = j % 5;
    a[0] = 1;
    g[0] = 2;
    z[0] = 3;
    for (k = 0; k < 2; k++) {
        rows();
        branches();
        shared_scalar();
    }
    for (i = 0; i < N; i++)
        h = h * 0.75 + s[i] + a[i] + d[i] + f[i] + g[i] + x[i] + y[i] + z[i];
    printf("%.6f %g %g %g\n", h, a[N - 1], g[N - 1], z[N - 1]);
    return 0;
}
