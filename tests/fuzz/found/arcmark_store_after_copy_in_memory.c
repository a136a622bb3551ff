/* arc marking kept p[i] = p[i] * 3u + 1u in a temporary and, because p[i] may be the global read after it, stored the temporary after the copy p[i] = 5u that it left in memory, undoing the copy */
#include <stdio.h>
unsigned int a[64];
unsigned int g = 7u, g2 = 0u;
static void f(unsigned int *p, int n)
{
    int i;
    for (i = 0; i < n; i++) {
        p[i] = p[i] * 3u + 1u;
        p[i] = 5u;
        g2 = g2 + g;
    }
}
int main(void)
{
    int i;
    unsigned long h = 0ul;
    for (i = 0; i < 64; i++)
        a[i] = (unsigned int)i;
    f(a, 64);
    f(a + 3, 1);
    for (i = 0; i < 64; i++)
        h = h * 31ul + a[i];
    printf("a %lu g2 %u\n", h, g2);
    return 0;
}
