#include <stdio.h>

#define N 8000
static double a[N];
static double b[N];

/* The write i + n and the read i meet only across the split at n: concurrent. */
static void shift_up(int n)
{
    int i;
    for (i = 0; i < n; i++)
        a[i + n] = a[i] + 1;
}

/* i + i' = 2n has no solution below n: concurrent. */
static void mirror(int n)
{
    int i;
    for (i = 0; i < n; i++)
        a[i] = a[2 * n - i] * 0.5 + 1;
}

/* The same through an array parameter. */
static void shift_param(double *p, int n)
{
    int i;
    for (i = 0; i < n; i++)
        p[i + n] = p[i] * 0.25 + 2;
}

/* a[n - 1] is written in the first iteration and read in the last: serial. */
static void shift_touch(int n)
{
    int i;
    for (i = 0; i < n; i++)
        b[i + n - 1] = b[i] + 1;
}

/* i + i' = 2n - 3 pairs the iterations n - 2 and n - 1: serial. */
static void mirror_touch(int n)
{
    int i;
    for (i = 0; i < n; i++)
        b[i] = b[2 * n - 3 - i] * 0.5 + 1;
}

int main(int argc, char **argv)
{
    int i, n = 2000 + argc - 1;
    double s = 0;
    (void)argv;
    for (i = 0; i < N; i++) {
        a[i] = i % 17;
        b[i] = i % 13;
    }
    shift_up(n);
    mirror(n);
    shift_param(a + 100, n);
    shift_touch(n);
    mirror_touch(n);
    for (i = 0; i < N; i++)
        s += (a[i] + 2 * b[i]) * (i % 7 + 1);
    printf("symbolic_offsets %.4f\n", s);
    return 0;
}
