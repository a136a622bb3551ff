/* A loop of gotos over a short or signed char index, tested against an int bound below the index's type: the DO made of it kept its limit (m - 1) in a temporary of the index's type, so m = -40000 gave 25535 and the loop ran off the array (the default options); the limit is now an int */
#include <stdio.h>
unsigned int b[300];
static unsigned long f(int m, int n)
{
    short j;
    signed char c;
    unsigned long s = 0;
    j = 0;
top:
    if (j >= m) goto out;
    b[j] += 3u;
    j++;
    goto top;
out:
    c = 10;
again:
    s = s * 7u + b[c];
    c++;
    if (c < n) goto again;
    return s + (unsigned long)(j + 5) * 1000u + (unsigned long)(c + 200);
}
int main(void)
{
    int k;
    for (k = 0; k < 300; k++)
        b[k] = (unsigned int)(k * 7);
    printf("%lu\n", f(-40000, -300));
    printf("%lu\n", f(-32769, -129));
    printf("%lu\n", f(-5, 0));
    printf("%lu\n", f(0, 11));
    printf("%lu\n", f(290, 120));
    return 0;
}
