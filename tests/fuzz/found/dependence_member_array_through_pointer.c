/* A structure reached through a pointer whose member is an array of arrays of zero length
   (gcc torture pr62031): the dependence test laid p->m[i][0] out in storage and stopped the run
   ("What to do with op_deref.") at the dereference; it counts from no known base there. */
#include <stdio.h>
#include <stdlib.h>

typedef unsigned int pair_t[2];
struct rows { pair_t m[0]; };

static void fill(unsigned long n, struct rows *p, const unsigned int *poly, unsigned long k)
{
    unsigned long i, j;
    for (i = 0; i < n; ++i) {
        unsigned int h0 = (unsigned int) (i << 1), h1 = (unsigned int) (i << 1) | 1;
        p->m[i][0] = 0;
        p->m[i][1] = 0;
        for (j = 0; j < k; ++j) {
            p->m[i][0] |= (unsigned int) __builtin_parity(h0 & poly[j]) << j;
            p->m[i][1] |= (unsigned int) __builtin_parity(h1 & poly[j]) << j;
        }
    }
}

int main(void)
{
    unsigned int poly[] = { 0x07, 0x05, 0x0b };
    struct rows *p = malloc(sizeof(pair_t) * 6);
    unsigned long i;
    fill(6, p, poly, 3);
    for (i = 0; i < 6; i++)
        printf("%u %u\n", p->m[i][0], p->m[i][1]);
    free(p);
    return 0;
}
