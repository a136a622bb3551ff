/*
 * Fills two integer arrays and prints their dot product, which no order of additions can change.
 */
#include <stdio.h>

#define N 5000
static long x[N], y[N];

int main(void)
{
    int i;
    long dot = 0;
    for (i = 0; i < N; i++) {
        x[i] = i % 17 - 8;
        y[i] = (i * 3) % 23 - 11;
    }
    for (i = 0; i < N; i++)
        dot += x[i] * y[i];
    printf("dot %ld\n", dot);
    return 0;
}
