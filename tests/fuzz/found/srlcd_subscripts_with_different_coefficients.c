/* The carried-value treatment joined ga0[2 * i + 1], ga0[i] and ga0[i - 1] into one chain: the dependence test proved a single distance for a[2 * i + 1] against a[i] (the only pair the bounds leave), and the chain took it for a shift that holds in every iteration (it stored ga0[2 * i - 5]). Only a distance between subscripts of the same coefficients joins a chain now (found over the inlined seed 828) */
#include <stdio.h>
unsigned int ga0[17], ga1[17], ga2[17];
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 17; i++)
        ga0[i] = (unsigned int)(i % 4);
    for (i = 1; i < 8; i++) {
        ga1[i] = ((ga2[i - 1] * 0u) * (ga0[2 * i + 1] + ga2[i]));
        ga2[i] = ((ga0[i - 1] | (unsigned int)i) + (ga1[i] >> 0));
        ga0[i] = ga0[2 * i + 1];
    }
    for (i = 0; i < 17; i++)
        h = h * 7 + ga0[i] + 3 * ga2[i];
    printf("%lu\n", h);
    return 0;
}
