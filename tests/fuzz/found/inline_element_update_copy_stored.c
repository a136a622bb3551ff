/* -kinline_from_files: after expansion the clean-up's simplifier wrote p[i] = p[i] * 3 as target first with a copy of the target whose array stayed a store, not a read; arc marking then read the element's temporary as stored and dead code dropped p[i]'s first assignment */
#include <stdio.h>
unsigned int ga0[8], ga1[8];
static void pt2(int n, unsigned int *p, unsigned int *q)
{
    int i;
    for (i = 0; i < n; i += 1) {
        p[i] = q[i] + 1u;
        p[i] = p[i] * 3u;
    }
}
int main(void)
{
    int i;
    unsigned long h = 0ul;
    for (i = 0; i < 8; i++) {
        ga0[i] = i;
        ga1[i] = 2 * i;
    }
    pt2(5, ga1 + 1, ga0);
    pt2(2, ga0 + 5, ga1);
    for (i = 0; i < 8; i++)
        h = h * 31ul + ga0[i] + 7ul * ga1[i];
    printf("%lu\n", h);
    return 0;
}
