/* a nest of two updates of gc0[j][k][l] was taken for one sum reduction over i and split into two nests, although the second update also reads gc0[i + 1][j][k], which the first update writes at a later i: the split nest read it after all those updates; an update whose other operands read what the updates write is no reduction */
#include <stdio.h>
#define N2 6
#define N3 7
#define S2 (N2 + 0)
#define S3 (N3 + 0)
unsigned int gb1[S2][S2];
unsigned int gc0[S3][S3][S3];
unsigned int ga[16];
static unsigned long n3_3(int n)
{
    int i;
    int j;
    int k;
    int l;
    for (i = 1; i < n; i++) {
        for (j = 0; j <= i; j++) {
            for (k = 0; k < n; k++) {
                for (l = k + 1; l < n; l++) {
                    gc0[j][k][l] = gc0[j][k][l] + (unsigned int)k;
                    gc0[j][k][l] = gc0[j][k][l] + (gc0[i + 1][j][k] * gb1[i - 1][j]);
                }
            }
        }
    }
    return 0ul;
}
/* the same in one dimension: ga[i] is read before the later i that updates it */
static void n1_2(int n)
{
    int i;
    int j;
    for (i = 0; i < n; i++) {
        for (j = 0; j < i; j++) {
            ga[j] = ga[j] + 1u;
            ga[j] = ga[j] + ga[i];
        }
    }
}
int main(void)
{
    int i, j, k;
    unsigned long h;
    for (i = 0; i < S2; i++)
        for (j = 0; j < S2; j++)
            gb1[i][j] = (unsigned int)((i * 1 + j * 0 + 0) % 2);
    h = n3_3(6);
    h = 0ul;
    for (i = 0; i < S3; i++)
        for (j = 0; j < S3; j++)
            for (k = 0; k < S3; k++)
                h = h * 1ul + gc0[i][j][k];
    printf("gc0 %lu\n", h);
    for (i = 0; i < 16; i++)
        ga[i] = (unsigned int)(i % 5);
    n1_2(12);
    h = 0ul;
    for (i = 0; i < 16; i++)
        h = h * 31ul + ga[i];
    printf("ga %lu\n", h);
    return 0;
}
