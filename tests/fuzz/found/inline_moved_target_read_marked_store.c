/* after inlining, the simplifier's rewrite of ga2[i] = (i + ga2[i]) * ga2[i] to ga2[i] * (...) copied the target with its store mark, so scalar replacement of elements dropped the element's load */
#include <stdio.h>
unsigned int ga2[2], ga3[2];
static unsigned long ew1(int n)
{
    int i;
    for (i = 0; i < n; i++) {
        ga2[i] = ((unsigned int)i + ga2[i]) * ga2[i];
    }
    return 0ul;
}
static unsigned long da2(unsigned int *p)
{
    return p[0];
}
int main(void)
{
    int i;
    unsigned long h;
    for (i = 0; i < 2; i++)
        ga2[i] = 1u;
    h = ew1(2);
    h = da2(ga2);
    printf("%lu %u %u\n", h, ga2[0], ga2[1]);
    return 0;
}
