/* lorc flags: -kconc -kminconcurrent=1 -kscheduling=s */
/* -kconc -kscheduling=s: an interleaved loop over a signed char or short index stepped it by S * npr (20 * 4), past the end of its type, so it wrapped and the loop went on outside the array; such a loop now runs as chunks of one iteration counted in int */
#include <stdio.h>
unsigned int a[300];
short w[300];
static unsigned long down(int n)
{
    signed char i;
    unsigned long s = 0;
    for (i = 100; i > n; i -= 20)
        a[i + 128] = a[i + 128] * 5u + (unsigned int)(i + 128);
    for (i = 120; i > n; i -= 30)
        s = s * 3u + a[i + 128];
    return s + (unsigned long)(i + 128);
}
static unsigned long up(int n)
{
    short j;
    unsigned long s = 0;
    for (j = 32100; j < n; j += 100)
        w[(j - 32100) / 2] = (short)(w[(j - 32100) / 2] * 3 + j);
    for (j = 0; j < 300; j++)
        s = s * 31u + (unsigned long)(w[j] + 40000);
    return s;
}
int main(void)
{
    int k;
    unsigned long h = 0;
    for (k = 0; k < 300; k++) {
        a[k] = (unsigned int)k;
        w[k] = (short)(k * 5);
    }
    printf("%lu\n", down(-120));
    printf("%lu\n", down(-101));
    printf("%lu\n", down(90));
    printf("%lu\n", up(32700));
    printf("%lu\n", up(32101));
    for (k = 0; k < 300; k++)
        h = h * 31u + a[k];
    printf("%lu\n", h);
    return 0;
}
