/* -kinline_from_files (seeds 4692, 4774): after ew1(ga1 + 1) is inlined, a store to ga0 may reach the inliner's loop index (its temporaries have no C type), an arc the arc marking keeps apart; the marking reloaded p[i+1] after that store while the unrolled body's first p[i+1] = p[i] was in the temporary alone, since the placement stores an item's writes only for the arcs to its nearest sink, and the value was lost. A loop where the placement would lose a value is left alone */
#include <stdio.h>
#define N1 4
#define S1 (2 * N1 + 0)
unsigned int ga0[S1];
unsigned int ga1[S1];
unsigned int ga2[S1];
static unsigned long ew1(unsigned int *p)
{
    int i;
    for (i = 0; i < N1; i++) {
        ga0[i] = (((unsigned int)i % 1u) ^ (unsigned int)i);
        p[i + 1] = p[i];
        p[i] = (ga2[0 * i + 1] & (ga2[i + 1] + p[i]));
    }
    return (unsigned long)p[0];
}
int main(void)
{
    int i;
    unsigned long h;
    for (i = 0; i < S1; i++) {
        ga1[i] = (unsigned int)((i * 1 + 0) % 2);
        ga2[i] = (unsigned int)(i * 3 + 1);
    }
    h = ew1(ga1 + 1);
    for (i = 0; i < S1; i++)
        h = h * 3ul + (unsigned long)ga1[i] + (unsigned long)ga0[i];
    printf("ga1 %lu\n", h);
    return 0;
}
