#include <stdio.h>

static int s;
static long a[8];

/* A nest made concurrent whose innermost index (constant trip 3, unrolled) is read after it:
   its final value is 3, and it keeps its old value when the middle loop runs no trip. */
static int nest(int n, int m)
{
    int i, j, k = -7;
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++)
            for (k = 0; k < 3; k++)
                s += i * j + k;
    return k;
}

/* The same with an array updated by the innermost loop and two trips. */
static int nest_store(int n, int m)
{
    int i, j, k = -7;
    for (i = 0; i < n; i++)
        for (j = 0; j < m; j++)
            for (k = 0; k < 2; k++)
                a[i] += j + k;
    return k;
}

int main(void)
{
    int k1 = nest(4, 5);
    int k2 = nest(4, 0);
    int k3 = nest_store(8, 50);
    printf("%d %d %d %d %ld %ld\n", s, k1, k2, k3, a[0], a[7]);
    return 0;
}
