/* -kconc, every loop forking: scalar replacement kept an invariant store of the innermost loop in a temporary written after the loop under the loop's own first-trip test; unrolling then split the loop, gcc no longer saw the temporary assigned on that path and warned that it may be used uninitialised */
/* lorc flags: -kminconcurrent=1 */
#include <stdio.h>
#define N3 13
unsigned int gc0[N3 + 2][N3 + 2][N3 + 2], gb0[N3 + 2][N3 + 2];
static unsigned long n3(void)
{
    int i, j, k, l;
    for (i = 0; i < N3; i++)
        for (j = 0; j < N3; j++)
            for (k = 1; k < N3; k++)
                for (l = k + 1; l < N3; l++)
                    gc0[i][j][k] = (gb0[i][j] - (gc0[N3 - 1 - i][j][k + 1] - 10u));
    return gc0[1][1][1];
}
int main(void)
{
    int i, j, k;
    unsigned long h = 0;
    for (i = 0; i < N3 + 2; i++)
        for (j = 0; j < N3 + 2; j++) {
            gb0[i][j] = i * 7 + j;
            for (k = 0; k < N3 + 2; k++) gc0[i][j][k] = i + j * 3 + k * 5;
        }
    printf("%lu\n", n3());
    for (i = 0; i < N3 + 2; i++)
        for (j = 0; j < N3 + 2; j++)
            for (k = 0; k < N3 + 2; k++) h = h * 31 + gc0[i][j][k];
    printf("%lu\n", h);
    return 0;
}
