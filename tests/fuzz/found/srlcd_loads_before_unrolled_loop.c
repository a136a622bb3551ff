/* scalar replacement of recurrences: the elements loaded before a loop were guarded by its trip count, which gcc -O1 could not relate to the loop's own test (nor to 4 <= m, the simplifier's form of 2 <= m - 2 for an unrolled loop), so it took them as maybe unassigned in the loop */
#include <stdio.h>
unsigned int g1[64], g2[64];

static unsigned long rec(int n)
{
    int i;
    for (i = 2; i < n; i++) {
        g1[i] = g1[i] * 3u + g2[i - 1];
        g2[i] = g2[i - 2] + g1[i];
    }
    return (unsigned long)i;
}

static unsigned long ew(int n)
{
    int i;
    for (i = 0; i < n; i++) {
        g1[i] = ((g1[i] | 1u) - ((unsigned int)i * g2[i + 1]));
        g1[i] = (9u >> 4);
        g1[i] = (g2[i] + g1[2 * i + 1]) * (unsigned int)i;
        g2[i] = ((unsigned int)i | g1[i]) + (g1[i + 1] + (unsigned int)i);
    }
    return (unsigned long)i;
}

int main(void)
{
    int i, n;
    unsigned long h = 0;
    for (n = 0; n < 9; n++) {
        for (i = 0; i < 64; i++) g1[i] = (unsigned int)(i * 5 + 1), g2[i] = (unsigned int)(i * 3 + 2);
        h = h * 131ul + rec(n == 8 ? 40 : n) + ew(n == 8 ? 30 : n);
        for (i = 0; i < 64; i++) h = h * 3ul + g1[i] + g2[i];
    }
    printf("%lu\n", h);
    return 0;
}
