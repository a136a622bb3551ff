/* lorc flags: -kconc -kminconcurrent=1 -kunroll=8 */
/* -kconc -kunroll=8: the trip count of a loop over a signed char or short index cast its bounds to the index's type; the unrolled limit n - 141 (n = 0) became 115 in a signed char, so the count was 1 and the remainder loop started from 160, a negative index; the count's bounds are now ints */
#include <stdio.h>
unsigned int a[400];
static unsigned long f(int n)
{
    signed char i;
    unsigned long s = 0;
    for (i = 0; i < n; i += 20)
        s += a[i + 100];
    return s + (unsigned long)i;
}
static unsigned long g(int n)
{
    short j;
    unsigned long s = 0;
    for (j = -32000; j < n; j += 9000)
        s = s * 7u + a[(j + 32000) / 1000];
    return s + (unsigned long)(j + 32768);
}
int main(void)
{
    int k;
    for (k = 0; k < 400; k++)
        a[k] = (unsigned int)k;
    printf("%lu %lu %lu %lu\n", f(0), f(1), f(13), f(108));
    printf("%lu %lu %lu\n", g(-32000), g(-30000), g(30000));
    return 0;
}
