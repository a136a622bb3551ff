#include <stdio.h>

#define N 1000
static int a[N], b[N], c[N * 4], ix[N], d[N];
static double s;

/* Loops whose dependence cycles the cycle breaker may treat as broken: identical stores over both
   loops of a nest, a self copy through an invariant subscript, a lone scalar assignment and a store
   through an index array whose elements never repeat. Each must print cc's result. */
int main(void)
{
    int i, j, k = 7, n = 40;
    for (i = 0; i < N; i++) {
        a[i] = i;
        b[i] = (i * 37) % 101;
        ix[i] = (i * 7) % N;
    }
    for (j = 0; j < n; j++)
        for (i = 0; i < n; i++)
            c[i * n + j] = 5;
    for (i = 0; i < N; i++)
        a[i] = a[k];
    for (i = 0; i < N; i++)
        s = b[i] * 0.5;
    for (i = 0; i < N; i++)
        d[ix[i]] = b[i];
    printf("breaks %d %d %d %g %d %d\n", c[77], c[1599], a[5], s, d[49], d[0]);
    return 0;
}
