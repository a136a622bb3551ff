/* loops made of gotos over an unsigned short index: loop finding counted the top-tested one in a counter and limit of the index's type, so n - 1 for n = 0 became 65535 and the loop ran off the array (a hang under the default options); the temporaries of the bottom-tested one kept the index's width but not its sign. Such loops stay loops of gotos */
#include <stdio.h>
unsigned int a[70000];
static unsigned long top_tested(unsigned short lo, unsigned short n)
{
    unsigned short j;
    j = lo;
top:
    if (j >= n) goto out;
    a[j] = a[j] + j;
    j++;
    goto top;
out:
    return j + a[3] + a[40005];
}
static unsigned long bottom_tested(unsigned short lo, unsigned short n)
{
    unsigned short j;
    unsigned long s = 0;
    j = lo;
again:
    a[j] = a[j] + j;
    j++;
    if (j < n) goto again;
    j = lo;
    while (j < n) {
        s += a[j] * (j & 7u);
        j++;
    }
    return s + j;
}
int main(void)
{
    printf("%lu\n", top_tested(40000, 40011));
    printf("%lu\n", top_tested(0, 0));
    printf("%lu\n", top_tested(5, 3));
    printf("%lu\n", top_tested(0, 6));
    printf("%lu\n", bottom_tested(40000, 40011));
    printf("%lu\n", bottom_tested(100, 60000));
    printf("%lu\n", bottom_tested(5, 3));
    printf("%lu\n", bottom_tested(0, 1));
    return 0;
}
