/* scalar replacement of a recurrence through a pointer: the element stored after the loop came from a temporary the loop assigns in every trip, under a trip-count test gcc could not relate to the loop, so gcc -O1 took it as maybe unassigned */
#include <stdio.h>
unsigned int a[40];

static unsigned long pt(int n, unsigned int *p)
{
    int i;
    for (i = 1; i < n; i++) {
        p[i] = (unsigned int)i;
        p[i + 1] = p[i - 1] * 10u;
    }
    return p[1] * 31ul + p[n > 1 ? n : 1];
}

int main(void)
{
    int i, n;
    unsigned long h = 0;
    for (n = 0; n < 8; n++) {
        for (i = 0; i < 40; i++) a[i] = (unsigned int)(i * 7 + 3);
        h = h * 131ul + pt(n == 7 ? 30 : n, a + (n & 1));
        for (i = 0; i < 40; i++) h = h * 3ul + a[i];
    }
    printf("%lu\n", h);
    return 0;
}
