/*
 * Neighbouring ifs on equal or opposite conditions, some of which can change between the two
 * tests; main prints the flags they set.
 */
#include <stdio.h>
int z, w;
int same(int x) { int a = 0, b = 0; if (x > 0) a = 1; if (x > 0) b = 2; return a * 10 + b; }
int comp(int x) { int a = 0, b = 0; if (x > 0) a = 1; if (x <= 0) b = 2; return a * 10 + b; }
int neg(int x) { int a = 0, b = 0; if (x) a = 1; if (!x) b = 2; return a * 10 + b; }
int three(int x) { int a = 0, b = 0, c = 0; if (x > 1) a = 1; if (x > 1) b = 2; if (x > 1) c = 3; return a * 100 + b * 10 + c; }
/* The first body changes x: 2 becomes -3, so the second test fails. */
int changes(int x) { int y = 0; if (x > 0) x = x - 5; if (x > 0) y = 1; return x + y; }
/* main passes &w as r: for v = 1 the first body sets w to -1 and z stays 0. */
int alias(int *r, int v) { w = v; z = 0; if (w > 0) *r = -1; if (w > 0) z = 1; return z * 10 + w; }
/* With a NaN operand both comparisons are false and the result is 0. */
int order(double u, double v) { int p = 0, q = 0; if (u < v) p = 1; if (u >= v) q = 1; return p * 10 + q; }
volatile int vv;
int vol(void) { int p = 0, q = 0; if (vv > 0) p = 1; if (vv > 0) q = 1; return p + q; }
int main(void)
{
    int i;
    for (i = -2; i < 3; i++)
        printf("%d %d %d %d %d %d %d\n", same(i), comp(i), neg(i), three(i), changes(i), alias(&w, i), vol());
    printf("%d %d %d\n", order(1.0, 2.0), order(2.0, 1.0), order(1.0, 1.0));
    return 0;
}
