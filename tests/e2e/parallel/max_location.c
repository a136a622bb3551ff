/*
 * Finds the largest array element and the index where it first occurs.
 */
#include <stdio.h>

#define N 3000
static int v[N];

int main(void)
{
    int i, best = -1000000, where = -1;
    for (i = 0; i < N; i++)
        v[i] = (i * 7919) % 3001 - 1500;
    v[1234] = 9999;
    v[2345] = 9999;
    /* The strict comparison keeps the earlier of equal maxima: 1234, not 2345. */
    for (i = 0; i < N; i++)
        if (v[i] > best) {
            best = v[i];
            where = i;
        }
    printf("max %d at %d\n", best, where);
    return 0;
}
