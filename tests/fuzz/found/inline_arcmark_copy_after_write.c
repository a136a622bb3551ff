/* -kinline_from_files (seed 4718): in ew1's inlined loop, arc marking kept p[i]'s first assignment in a temporary and placed its store after the copy p[i] = 1u that it left in memory, so the stale value overwrote the copy */
#include <stdio.h>
#define N1 7
unsigned int ga0[N1];
unsigned int ga2[N1];
unsigned int ga3[N1];
static void ew1(int n, unsigned int *p)
{
    int i;
    for (i = 0; i < n; i += 2) {
        ga2[i + 1] = ((0u + p[i]) * (ga2[i] ^ ga2[i]));
        p[i] = ((ga2[i] & p[i + 1]) | ga2[i + 1]);
        p[i] = 1u;
    }
}
static void da5(int n, unsigned int *p, unsigned int *q)
{
    int i;
    for (i = 1; i < n; i++) {
        p[i] = ((q[i] + 0u) * (q[i] / (q[i] | 1u)));
    }
}
int main(void)
{
    int i;
    unsigned long h = 0ul;
    ew1(4, ga3 + 2);
    da5(2, ga0, ga3 + 1);
    for (i = 0; i < N1; i++)
        h = h * 31ul + (unsigned long)ga0[i] * 7ul + ga2[i] * 3ul + ga3[i];
    printf("h %lu\n", h);
    return 0;
}
