/* -kconc: a DOACROSS loop (post and wait across iterations) over a short index runs as chunks of one iteration, since interleaved steps could pass the top of the index's type; its sequences must be defined once before the chunk loop, not in each chunk (a wait then never ended); calls pass overlapping arrays (overlap) */
/* lorc flags: -kconc -kminconcurrent=1 */
#include <stdio.h>
unsigned int ga[556], gb[556];
static unsigned long f(unsigned int *p, unsigned int *q)
{
    short i;
    for (i = 0; i < 274; i++) {
        p[i + 1] = (q[i] / ((unsigned int)i | 1u));
        q[i] = (q[i] * 5u) + (unsigned int)i;
        p[i] = q[i];
    }
    return (unsigned long)p[2];
}
int main(void)
{
    int k;
    unsigned long h = 0;
    for (k = 0; k < 556; k++) {
        ga[k] = (unsigned int)(k * 3);
        gb[k] = (unsigned int)(k * 11 + 1);
    }
    printf("%lu\n", f(ga, gb));
    printf("%lu\n", f(gb + 1, gb));
    printf("%lu\n", f(ga, ga + 1));
    for (k = 0; k < 556; k++)
        h = h * 31u + ga[k] + gb[k] * 7u;
    printf("%lu\n", h);
    return 0;
}
