/* DO-loop validation keeps a loop over an unsigned index with constant bounds as a DO loop over a signed twin of the index; the twin of an unsigned char or short took the index's own width, so 0 .. 199 in a signed char (and 0 .. 39999 in a short) never ended */
#include <stdio.h>
unsigned char a[300];
unsigned short b[40000];
static void bytes(void)
{
    unsigned char u;
    for (u = 0; u < 200; u++)
        a[u] = a[u] + u;
}
static void halves(void)
{
    unsigned short w;
    for (w = 0; w < 40000; w += 3)
        b[w] = (unsigned short)(b[w] ^ (w * 1000u));
}
int main(void)
{
    int i;
    unsigned long s = 0;
    for (i = 0; i < 300; i++)
        a[i] = (unsigned char)(i * 7);
    for (i = 0; i < 40000; i++)
        b[i] = (unsigned short)(i * 301);
    bytes();
    halves();
    for (i = 0; i < 300; i++)
        s = s * 31 + a[i];
    for (i = 0; i < 40000; i++)
        s = s * 31 + b[i];
    printf("%lu\n", s);
    return 0;
}
