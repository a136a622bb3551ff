#include <stdio.h>

#define N 12
static int c[N][N + 1];
static int b[N];
static int s;

/* Three inner loops over one index, the last with one trip: the index's assignments tie the
   statements into one component, and the loop stays whole. */
static void sweep(void)
{
    int i, j, n = N;
    for (i = 0; i < n; i++) {
        for (j = 0; j < i; j++)
            s += c[i][j];
        for (j = 0; j < n; j++)
            c[i][j] = i * j;
        for (j = 0; j < 1; j++)
            b[i] += j + 1;
    }
}

/* The same with constant bounds, the sum kept local and a statement after the inner loops. */
static int sweep_fixed(void)
{
    int i, j, t = 0, n = 6;
    for (i = 0; i < n; i++) {
        for (j = 0; j < i; j++)
            t += c[i][j];
        for (j = 0; j < n; j++)
            c[i][j] = i + j;
        for (j = 0; j < 1; j++)
            b[i] += j;
        t += b[i];
    }
    return t;
}

int main(void)
{
    sweep();
    sweep();
    printf("%d %d %d\n", s, b[0], b[N - 1]);
    printf("%d\n", sweep_fixed());
    return 0;
}
