#include <stdio.h>

#define N 3000
#define M 120
static double x[N], y[N], z[N], a[M][M], v[M], w[M], cell[4];

/* A concurrent floating sum, unrolled: the copies of the sum add into partial sums, each a
   reduction of its own; each processor's partial results join in processor order. Values are
   multiples of 1/8, so every order gives the serial sums exactly. */
static double dot(int n)
{
    int i;
    double s = 0.25;
    for (i = 0; i < n; i++) /* concurrent */
        s += x[i] * y[i];
    return s;
}

static double difference(int n)
{
    int i;
    double s = 1000.0;
    for (i = 0; i < n; i++) /* concurrent */
        s -= x[i];
    return s;
}

/* Partial sums start at -0.0, which changes no addend: a sum of negative zeros stays -0.0, as
   the serial program's does, also where no processor adds anything. */
static double zeros(int n)
{
    int i;
    double s = -0.0;
    for (i = 0; i < n; i++) /* concurrent */
        s += z[i];
    return s;
}

/* The same into an array element: its partial result starts at -0.0 too. */
static double zeros_into(int n, int k)
{
    int i;
    cell[k] = -0.0;
    for (i = 0; i < n; i++) /* concurrent */
        cell[k] += z[i];
    return cell[k];
}

/* A serial sum inside a concurrent loop: its partial sums are private to each row. */
static void rows(int n)
{
    int i, k;
    double s;
    for (i = 0; i < n; i++) { /* concurrent */
        s = 0.0;
        for (k = 0; k < n; k++)
            s += a[i][k] * v[k];
        w[i] = s;
    }
}

int main(void)
{
    int i, k, n;
    double h = 0.0;
    for (i = 0; i < N; i++) {
        x[i] = (i % 9) * 0.125;
        y[i] = (i % 4) * 0.5;
        z[i] = -0.0;
    }
    for (i = 0; i < M; i++) {
        v[i] = (i % 5) * 0.25;
        for (k = 0; k < M; k++)
            a[i][k] = ((i + 3 * k) % 7) * 0.5;
    }
    for (n = 0; n <= 9; n++)
        printf("%.17g %.17g %g %g\n", dot(n), difference(n), zeros(n), zeros_into(n, n % 4));
    printf("%.17g %.17g %g %g\n", dot(N), difference(N - 1), zeros(N), zeros_into(N, 2));
    for (n = M - 3; n <= M; n++) {
        rows(n);
        for (i = 0; i < n; i++)
            h = h * 0.5 + w[i];
    }
    printf("%.17g\n", h);
    return 0;
}
