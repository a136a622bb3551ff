/* lorc flags: -kconc -kminconcurrent=1 */
/* -kconc: loops over a signed char or short index against bounds of the same types near their bottom: the concurrent loop's trip count cast its bounds to the index's type, so m - 3 for m = -32768 became 32765 in a short and the loop ran off the array; the count's bounds are now ints */
#include <stdio.h>
unsigned int a[300];
static unsigned long f(signed char n, short m)
{
    signed char i;
    short j;
    unsigned long s = 0;
    i = 0;
    while (i < n - 1) { s += a[i + 2] * 3u; i++; }
    i = 5;
    while (i <= n) { a[i] += 1u; i += 3; }
    for (j = 0; j < m - 2; j++) s += a[j];
    j = 100;
    while (j > m && j >= 2) { s = s * 3u + a[j]; j -= 2; }
    for (i = 120; i > n; i--) s += a[i + 128] * 5u;
    return s + (unsigned long)(i + 300) + (unsigned long)(j + 40000) * 1000u;
}
int main(void)
{
    int k;
    for (k = 0; k < 300; k++) a[k] = (unsigned int)(k * 7);
    printf("%lu\n", f(-128, -32768));
    printf("%lu\n", f(-127, -32767));
    printf("%lu\n", f(0, 0));
    printf("%lu\n", f(1, 3));
    printf("%lu\n", f(124, 280));
    printf("%lu\n", f(123, 99));
    return 0;
}
