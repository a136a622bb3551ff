#include <stdio.h>

#define N 3000
static int a[N], b[N], c[N];
static int calls;

static int bump(int x)
{
    calls++;
    return x + 1;
}

int main(void)
{
    int i, count = 0, scale, k, total = 0;
    for (i = 0; i < N; i++)
        a[i] = (i * 7) % 13;
    /* A self-update: one processor runs it, the count stays shared. */
    count = count + 1;
    /* A value the next loop reads, computed from the loop before. */
    scale = a[5] + count;
    for (i = 0; i < N; i++)
        b[i] = a[i] * scale;
    /* Only the next loop reads k. */
    k = 3;
    for (i = 0; i < N; i++)
        c[i] = b[i] + k;
    /* A call between two loops. */
    total = bump(total);
    for (i = 0; i < N; i++)
        a[i] = c[i] - b[i];
    for (i = 0; i < N; i++)
        total = total + a[i];
    printf("gaps %d %d %d %d %d %d\n", count, scale, k, total, calls, c[N - 1]);
    return 0;
}
