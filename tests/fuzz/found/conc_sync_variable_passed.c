/* -kconc: a loop run in order through SEND and WAIT passed its synchronisation variable, which nothing assigns, to the microtask by value */
#include <stdio.h>
unsigned int pa[300], qa[300];
static unsigned long da2(int n, unsigned int *p, unsigned int *q)
{
    int i;
    unsigned long r = 0ul;
    for (i = 0; i < n; i++) {
        p[i + 2] = (p[i + 2] * 8u) ^ q[i];
        p[i] = ((q[i] & 10u) >> 4);
    }
    r = r * 31ul + p[2];
    return r;
}
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 300; i++) { pa[i] = i * 7; qa[i] = i * 13 + 5; }
    h = da2(290, pa, qa);
    for (i = 0; i < 300; i++) h = h * 31 + pa[i];
    printf("%lu\n", h);
    return 0;
}
