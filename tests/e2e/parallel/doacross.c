#include <stdio.h>

#define N 3000
static double a[N], b[N], c[N];

/* A distance-1 recurrence behind a heavy independent value: under the default threshold the
   synchronization it needs is too dear and the loop stays serial. */
static void serial_default(int n)
{
    int i;
    double t;
    for (i = 1; i < n; i++) {
        t = b[i] * b[i] + 1.0;
        t = t * t + b[i] * 3.0;
        c[i] = c[i - 1] * 0.5 + t;
    }
}

#pragma _LOR cthreshold(70)
/* The same shape under a threshold of 70: each iteration computes t on its own, then waits for
   the previous element of a, writes its own, and posts it (post/wait). */
static void synchronized(int n)
{
    int i;
    double t;
    for (i = 1; i < n; i++) {
        t = b[i] * b[i] + 1.0;
        t = t * t + b[i] * 3.0;
        t = t / (t + 1.0) + b[i] * b[i] * b[i];
        t = t * 0.25 + (t + 2.0) / (t * t + 1.0);
        a[i] = a[i - 1] * 0.5 + t;
    }
}

int main(void)
{
    int i;
    double s = 0.0;
    for (i = 0; i < N; i++)
        b[i] = (i % 13) * 0.25;
    serial_default(N);
    synchronized(N);
    for (i = 0; i < N; i++)
        s = s * 0.75 + a[i] + c[i];
    printf("doacross %.9f %.9f %.9f\n", a[N - 1], c[N - 1], s);
    return 0;
}
