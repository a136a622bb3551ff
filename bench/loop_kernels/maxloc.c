/* A pivot search: the largest element of a vector and its index, taken many times while the
   vector changes between the searches. */
#include <stdio.h>

#ifdef SMALL
#define N 3000
#define STEPS 20
#endif
#ifndef N
#define N 2000000
#endif
#ifndef STEPS
#define STEPS 150
#endif

static double x[N];

void init(int n, double x[N])
{
    int i;
    for (i = 0; i < n; i++)
        x[i] = (double) ((i * 7919L) % 1000003L) / 1000003.0;
}

double kernel_maxloc(int n, int steps, double x[N], long *where)
{
    int t, i, at;
    double best, total = 0.0;
    long places = 0;
#pragma scop
    for (t = 0; t < steps; t++) {
        best = x[0];
        at = 0;
        for (i = 1; i < n; i++)
            if (x[i] > best) {
                best = x[i];
                at = i;
            }
        total += best;
        places += at;
        x[at] = best * 0.25;
    }
#pragma endscop
    *where = places;
    return total;
}

int main(void)
{
    long places;
    double total;
    init(N, x);
    total = kernel_maxloc(N, STEPS, x, &places);
    printf("maxloc %.6e %ld\n", total, places);
    return 0;
}
