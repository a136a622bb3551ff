/* under -kconc a compiler temporary of the parallel loop (a load hoisted out of the inner loop) got a last value although nothing after the loop reads it: a merge in processor order under a flag, whose private copy gcc reports as maybe used uninitialised */
#include <stdio.h>
unsigned int a[40][40], b[40][40];
static void mm(int n)
{
    int i, j, k;
    for (i = 0; i < n; i++)
        for (k = 0; k < n; k++)
            for (j = 0; j < n; j++)
                a[i][j] = a[i][j] + b[i][k] * b[k][j];
}
int main(void)
{
    int i, j;
    unsigned long h = 0;
    for (i = 0; i < 40; i++)
        for (j = 0; j < 40; j++) {
            a[i][j] = (unsigned int)(i + j);
            b[i][j] = (unsigned int)(i * 3 + j * 5) % 7u;
        }
    mm(0);
    mm(37);
    for (i = 0; i < 40; i++)
        for (j = 0; j < 40; j++)
            h = h * 31ul + a[i][j];
    printf("%lu\n", h);
    return 0;
}
