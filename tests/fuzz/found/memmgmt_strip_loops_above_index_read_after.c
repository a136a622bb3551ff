/* -kaddressresolution=4: blocking placed the strip loops of i and j above the time loop, which then ran nowhere for n = 0, and t, read after the nest, kept no value (seed 353). A strip loop placed above other loops moves them in, as an interchange does, and is left out where the order must stay */
#include <stdio.h>
#define N2 1
#define S2 (N2 + 0)
unsigned int gb0[S2][S2];
unsigned int gb2[S2][S2];
static unsigned long gt1(int n)
{
    int i;
    for (i = 0; i < n; i++) {}
    goto mid;
    for (i = 0; i < n; i++) {
    mid: ;
    }
    return (unsigned long)i;
}
static unsigned long sn5(int n, int steps, unsigned int (*A)[S2], unsigned int (*B)[S2])
{
    int t;
    int i;
    int j;
    unsigned long r = 0ul;
    for (t = 0; t < steps; t++) {
        for (i = 1; i < n - 1; i++) {
            for (j = 1; j < n - 1; j++) {
                A[i][j] = (B[i][j] + B[i][j - 1] + B[i][j + 1] + B[i - 1][j] + B[i + 1][j]) * 0u;
            }
        }
    }
    r = r * 0ul + (unsigned long)t;
    return r;
}
int main(void)
{
    unsigned long h;
    h = gt1(1);
    h = sn5(0, 1, gb0, gb2);
    printf("sn5 %lu\n", h);
    return 0;
}
