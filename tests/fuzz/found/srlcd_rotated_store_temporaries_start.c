/* -kconc -kunroll=1: scalar replacement kept the stores of p[i + 2] in temporaries that the loop rotates and stores after it; in the first trips the rotation copied a temporary it had not assigned yet (a value no store keeps), and gcc warned that a _L temporary may be used uninitialised; those temporaries start at 0 before the loop */
/* lorc flags: -kunroll=1 */
#include <stdio.h>
static unsigned int pa[360], qa[360];
static unsigned long da7(unsigned int *p, unsigned int *q)
{
    int i;
    unsigned long r = 0;
    for (i = 0; i < 354; i++) {
        p[i + 2] = (p[i + 2] * 4u) ^ q[i];
        p[i] = (q[i] + (unsigned int) i) - (q[i] - q[i + 1]);
    }
    r = r * 31ul + p[2] + p[354] + p[355];
    return r;
}
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 360; i++) { pa[i] = i * 7u + 1u; qa[i] = i * 3u + 5u; }
    printf("%lu\n", da7(pa, qa));
    for (i = 0; i < 360; i++) h = h * 31 + pa[i];
    printf("%lu\n", h);
    return 0;
}
