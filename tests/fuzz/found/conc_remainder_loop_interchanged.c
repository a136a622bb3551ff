/* under -kconc the remainder of an unrolled outer loop (which starts where its index stands) was moved inside the loop below it, so from the second trip of that loop on it ran no iteration */
#include <stdio.h>
unsigned int b[12][12];
unsigned int c[11][11][11];
int main(void)
{
    int i, j, k;
    unsigned long h = 0;
    for (i = 0; i < 12; i++)
        for (j = 0; j < 12; j++)
            b[i][j] = (unsigned int)((i * 35 + j * 75 + 50) % 18);
    for (i = 1; i < 9; i++)
        for (j = 0; j <= i; j++)
            for (k = 0; k < 9; k++)
                c[k][j][i] = b[8 - i][j];
    for (i = 0; i < 11; i++)
        for (j = 0; j < 11; j++)
            for (k = 0; k < 11; k++)
                h = h * 31ul + c[i][j][k];
    printf("%u %lu\n", c[1][1][1], h);
    return 0;
}
