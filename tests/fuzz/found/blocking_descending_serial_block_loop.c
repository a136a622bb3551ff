/* A descending loop strip-mined into a serial block loop got a block loop printed with ">=" over its ascending count 1..N, so the nest ran no trip. */
#include <stdio.h>
#define N3 10
#define S3 (N3 + 2)
unsigned int gb3[S3][S3];
unsigned int gc0[S3][S3][S3];
unsigned int gc1[S3][S3][S3];
static unsigned long n3_2(void)
{
    int i, j, k, l;
    unsigned long r = 0ul;
    for (i = 0; i < N3; i++)
        for (j = 0; j < N3; j++)
            for (k = N3 - 1; k >= 1; k--)
                for (l = 1; l < N3; l++)
                    gc0[l][k][j] = (gc1[i][N3 - 1 - j][k] + gc1[i][j][k]) + (gb3[i + 1][j + 1] + (unsigned int)l);
    for (i = 0; i < S3; i++)
        for (j = 0; j < S3; j++)
            for (k = 0; k < S3; k++)
                r = r * 31ul + gc0[i][j][k];
    return r;
}
int main(void)
{
    int i, j, k;
    unsigned long h;
    for (i = 0; i < S3; i++)
        for (j = 0; j < S3; j++)
            gb3[i][j] = (unsigned int)((i * 57 + j * 61 + 21) % 48);
    for (i = 0; i < S3; i++)
        for (j = 0; j < S3; j++)
            for (k = 0; k < S3; k++) {
                gc0[i][j][k] = (unsigned int)((i * 92 + j * 34 + k * 68) % 41);
                gc1[i][j][k] = (unsigned int)((i * 52 + j * 6 + k * 38) % 7);
            }
    h = n3_2();
    printf("n3_2 %lu %u\n", h, gc0[1][1][1]);
    return 0;
}
