#include <stdio.h>

#define N 100000
static long b[N];

/* A concurrent loop reading an induction variable three times per iteration: the closed form
   goes once into a private temporary and the reads become it plus the step. */
int main(void)
{
    int i, k;
    long s = 0;
    k = 3;
    for (i = 0; i < N; i++) {
        k = k + 2;
        b[i] = (long) k * 3 + (k & 7) + (k >> 2);
    }
    for (i = 0; i < N; i++)
        s = s + b[i] * (i & 3);
    printf("%d %ld\n", k, s);
    return 0;
}
