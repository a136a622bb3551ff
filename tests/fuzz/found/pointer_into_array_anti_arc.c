/* overlap: a store through p = gb0 + 1 was split from a later-iteration read of gb0, the anti arc from the read of gb0 to the store through p was never made */
#include <stdio.h>
unsigned int gb0[12][12];
int main(void)
{
    int i, j;
    unsigned long h;
    unsigned int (*p)[12];
    for (i = 0; i < 12; i++)
        for (j = 0; j < 12; j++)
            gb0[i][j] = (unsigned int)((i * 41 + j * 15 + 39) % 99);
    p = gb0 + 1;
    for (i = 0; i < 9; i++) {
        for (j = 0; j < 9; j++) {
            p[i][j] = 2u;
            p[i][j] = 180u + gb0[j][i] + gb0[i][j];
        }
    }
    h = 0ul;
    for (i = 0; i < 12; i++)
        for (j = 0; j < 12; j++)
            h = h * 31ul + gb0[i][j];
    printf("gb0 %lu\n", h);
    return 0;
}
