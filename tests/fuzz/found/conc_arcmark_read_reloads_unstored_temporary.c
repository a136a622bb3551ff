/* -kconc: in the unrolled DOALL, q[i] read by p[i]'s first assignment may touch p[i], so arc marking reloaded p[i]'s temporary from memory before the second assignment, though the first one's value was not stored yet (the first assignment was lost); a read gives no reload */
#include <stdio.h>
#define N1 6
unsigned int ga0[N1];
unsigned int ga1[N1];
static void pt2(int n, unsigned int *p, unsigned int *q)
{
    int i;
    for (i = 0; i < n; i += 1) {
        p[i] = ((q[i] * q[i]) * (q[0 * i + 1] - q[i]));
        p[i] = (p[i] * (1u + 0u));
    }
}
int main(void)
{
    int i;
    unsigned long h;
    for (i = 0; i < N1; i++)
        ga0[i] = (unsigned int)((i + 1) % 2);
    pt2(N1, ga1, ga0);
    h = 0ul;
    for (i = 0; i < N1; i++)
        h = h * 31ul + (unsigned long)ga1[i];
    printf("ga1 %lu\n", h);
    return 0;
}
