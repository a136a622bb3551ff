#include <stdio.h>

/* A descending loop over an unsigned index: its last processor's chunk would end below 0, so it
   stays serial and the listing says why; the signed loop beside it is concurrent. */
#define N 5003
static double a[N];

int main(void)
{
    unsigned u;
    int i;
    double s = 0;
    for (i = 0; i < N; i++)
        a[i] = (i % 13) * 0.5;
    for (u = N - 1; u > 0; u--)
        s += a[u] * 2 + 1;
    printf("unsigned_descending %g\n", s);
    return 0;
}
