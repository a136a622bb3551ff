/* lorc flags: -kconc -kminconcurrent=1 */
/* -kconc: the concurrent loop's bounds and chunk starts were made in the type of its signed char or short index; a processor's start past the last iteration (20 + 3 * 2 * 20 at four processors) wrapped to a negative value and that processor stored below the array; they are now ints, and an empty range starts next to the limit */
#include <stdio.h>
unsigned int a[300];
short b[300];
static unsigned long f(int n)
{
    signed char i;
    unsigned long s = 0;
    for (i = 20; i < n; i += 20)
        a[i + 100] = a[i + 100] * 3u + (unsigned int)i;
    for (i = 0; i < n; i += 20)
        s += a[i + 100];
    return s + (unsigned long)i;
}
static unsigned long g(int n)
{
    short j;
    unsigned long s = 0;
    for (j = 32000; j < n; j += 150)
        b[(j - 32000) / 10] = (short)(b[(j - 32000) / 10] + j);
    for (j = 0; j < 300; j++)
        s = s * 31u + (unsigned long)(b[j] + 40000);
    return s;
}
int main(void)
{
    int k;
    unsigned long h = 0;
    for (k = 0; k < 300; k++) {
        a[k] = (unsigned int)k;
        b[k] = (short)k;
    }
    printf("%lu\n", f(101));
    printf("%lu\n", f(120));
    printf("%lu\n", f(45));
    printf("%lu\n", f(0));
    printf("%lu\n", g(32750));
    printf("%lu\n", g(32601));
    printf("%lu\n", g(32001));
    for (k = 0; k < 300; k++)
        h = h * 31u + a[k];
    printf("%lu\n", h);
    return 0;
}
