/* -kinline_from_files (seeds 1034, 1083): gt3 inlined into main puts a loop jumped into before the unrolled nest, and the dead-code pass ends at it; the unroller's guarded one-trip remainder, for ( ; j<=j; j++ ), was left for that pass to flatten and ran off the arrays */
#include <stdio.h>
#define N2 8
#define S2 (N2 + 0)
unsigned int gb1[S2][S2];
unsigned int gl[S2 * S2];
static unsigned long gt3(int n)
{
    int i;
    i = 0;
    goto mid;
    for (i = 0; i < n; i++) {
    mid: ;
    }
    return (unsigned long)i;
}
static unsigned long n2_4(int n)
{
    int i;
    int j;
    for (i = n - 1; i >= 1; i--) {
        for (j = 0; j < i; j++) {
            gl[(j) * S2 + (i)] = ((gb1[n - 1 - i][j] % 1u) | (0u + gb1[j][i + 1]));
            gb1[j + 1][i] = ((gl[(i - 1) * S2 + (j)] / ((unsigned int)i | 1u)) + (gl[(j) * S2 + (i)] ^ gb1[i][j]));
            gl[(j) * S2 + (i)] = ((0u ^ gb1[i][j]) | ((unsigned int)j / (gb1[i][j] | 1u)));
        }
    }
    return 0;
}
int main(void)
{
    unsigned long h;
    int i;
    for (i = 0; i < S2 * S2; i++) { gl[i] = i * 3u; gb1[i / S2][i % S2] = i * 5u + 1; }
    h = gt3(0);
    printf("gt3 %lu\n", h);
    h = n2_4(7);
    for (i = 0; i < S2 * S2; i++) h = h * 31ul + gl[i] * 7ul + gb1[i / S2][i % S2];
    printf("n2_4 %lu\n", h);
    return 0;
}
