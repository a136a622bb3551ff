/* a loop-carried value kept in temporaries (loaded before the loop and stored after it under a test of its count, which gcc cannot match with the loop's own test) had a path in the printed C that read the temporary unset */
#include <stdio.h>
unsigned int ga0[100], ga3[100];
static unsigned long rec2(int n)
{
    int i;
    for (i = 2; i < n; i++) {
        ga0[i] = ga0[i] * 3u + ga3[i - 1];
        ga3[i] = ga3[i - 2] + ga0[i];
    }
    return (unsigned long)i;
}
static unsigned long pt6(int n, unsigned int *p)
{
    int i;
    for (i = 1; i < n; i++) {
        p[i] = (unsigned int)i;
        p[i + 1] = p[i - 1] * 10u;
    }
    return p[1];
}
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 100; i++) {
        ga0[i] = (unsigned int)(i % 9);
        ga3[i] = (unsigned int)(i % 4);
    }
    h = rec2(1) + rec2(40) * 7ul + pt6(0, ga0) + pt6(30, ga0 + 50) * 3ul;
    for (i = 0; i < 100; i++)
        h = h * 31ul + ga0[i] + ga3[i];
    printf("%lu\n", h);
    return 0;
}
