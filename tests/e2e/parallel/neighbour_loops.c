#include <stdio.h>

#define N 4000
static double a[N], b[N], c[N];

/* Two neighbouring loops over the same bounds: one region, one fork. The second reads elements
   of a that other processors wrote in the first, so a barrier stands between them. */
static void sweep(void)
{
    int i;
    for (i = 0; i < N; i++)
        a[i] = c[i] * 2.0 + 1.0;
    for (i = 0; i < N; i++)
        b[i] = a[i] + a[N - 1 - i];
}

int main(void)
{
    int i;
    double t = 0.0;
    for (i = 0; i < N; i++)
        c[i] = i % 17;
    sweep();
    for (i = 0; i < N; i++)
        t = t * 0.5 + b[i];
    printf("neighbours %.6f %.6f\n", b[1], t);
    return 0;
}
