/* a goto into the body of a loop over an unsigned index with constant bounds: DO-loop validation counted the loop in a twin of the index that only the loop's head starts, so the jump in ran the loop on an unset counter (a wrong count, read uninitialised); such a loop is now a WHILE loop over the index */
#include <stdio.h>
unsigned int ga[100], gb[100];
static unsigned long enter(void)
{
    unsigned short i;
    unsigned long r = 0ul;
    i = 0;
    goto mid;
    for (i = 0; i < 98; i++) {
        ga[i] = 28u + gb[i] % 79u;
    mid: ;
        gb[i + 1] = gb[i] + 2u;
    }
    r = r * 31ul + (unsigned long)i;
    return r;
}
int main(void)
{
    int i;
    unsigned long h;
    for (i = 0; i < 100; i++) {
        ga[i] = (unsigned int)(i * 13 % 31);
        gb[i] = (unsigned int)(i * 7 % 23);
    }
    h = enter();
    for (i = 0; i < 100; i++)
        h = h * 31ul + ga[i] * 3u + gb[i];
    printf("%lu\n", h);
    return 0;
}
