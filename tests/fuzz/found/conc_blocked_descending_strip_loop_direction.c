/* -kconc, every loop forking: blocking a descending loop made its DOALL strip loop (14 down to 0 by -8) with the direction flag of the loop around it, so its serial copy ran no trip and its parallel chunks ran past the array (a wrong result at one processor, a crash at many) */
/* lorc flags: -kminconcurrent=1 */
#include <stdio.h>
unsigned int gc0[16][16][16];
static unsigned long n3_3(int n)
{
    int i, j, k, l;
    for (i = 1; i < n; i++)
        for (j = 1; j < n; j++)
            for (k = 14; k >= 0; k--)
                for (l = 1; l < 15; l++)
                    gc0[l - 1][k][j + 1] = ((gc0[n - 1 - i][j][k] | (unsigned int)j) * ((unsigned int)l % 9u));
    return gc0[1][1][1] + gc0[3][7][2];
}
int main(void)
{
    int i, j, k;
    unsigned long h = 0;
    for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) for (k = 0; k < 16; k++) gc0[i][j][k] = i * 7 + j * 3 + k;
    h = n3_3(15);
    for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) for (k = 0; k < 16; k++) h = h * 31 + gc0[i][j][k];
    printf("%lu\n", h);
    return 0;
}
