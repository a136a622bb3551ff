#include <stdio.h>

#define N 2000
static long v[N], w[N];

/* A distance-1 recurrence: each element needs the one before it, so the loop stays serial. */
int main(void)
{
    int i;
    for (i = 0; i < N; i++)
        w[i] = i % 9 - 4;
    v[0] = 1;
    for (i = 1; i < N; i++)
        v[i] = (v[i - 1] * 3 + w[i]) % 1000003;
    printf("recurrence %ld %ld\n", v[N / 2], v[N - 1]);
    return 0;
}
