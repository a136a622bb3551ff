#include <stdio.h>

#define N 300
static long b[N], c[N], d[N];

/* Induction variables stepped in inner loops and read ahead of them: the closed form read first
   in each outer iteration uses the inner loop's trip count, which must be set by then on every
   processor's first iteration too. */
int main(int argc, char **argv)
{
    int i, j, k, p, m, n;
    long s = 0;
    m = 3 + argc;
    n = 17 - argc;
    k = 5;
    p = 1;
    for (i = 0; i < N; i++) {
        b[i] = k;
        d[i] = p * 3 + k;
        for (j = 0; j < m; j++)
            k++;
        for (j = 2; j < n; j += 3)
            p += 2;
        c[i] = k - p;
    }
    for (i = 0; i < N; i++)
        s = s + b[i] * (i & 3) + c[i] * 7 + d[i];
    printf("%d %d %ld\n", k, p, s);
    return 0;
}
