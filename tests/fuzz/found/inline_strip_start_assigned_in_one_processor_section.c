/* inlined, every loop forking: memory management's strip start, set before the blocked nest and advanced in a one-processor section after each strip, was made private when the zeroing loop's region merged with the nest's: the other processors ran each next strip from the old start */
/* lorc flags: -kconc -kminconcurrent=1 */
#include <stdio.h>
#define N1 7
#define N2 91
#define S1 (1 * N1 + 0)
#define S2 (N2 + 0)
unsigned int ga0[S1];
unsigned int ga2[S1];
double ge0[S2][S2];
double gf0[S2][S2];
static unsigned long rec2(int n)
{
    int i;
    unsigned long r = 0ul;
    for (i = 1; i < n; i++) {
        ga2[i] = ga2[i - 1] + ga0[i];
    }
    return r;
}
static unsigned long mp6(int n, double alpha, double beta, double (*C)[S2], double (*A)[S2])
{
    int i;
    int j;
    int k;
    unsigned long r = 0ul;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) {
            C[i][j] *= beta;
        }
        for (k = 0; k < n; k++) {
            for (j = 0; j < n; j++) {
                C[i][j] += alpha * A[i][k] * A[j][k];
            }
        }
    }
    r = r * 0ul + (unsigned long)C[1][1];
    return r;
}

int main(void)
{
    int i, j, k;
    unsigned long h;
    for (i = 0; i < S1; i++)
        for (j = 0; j < S2; j++)
            ge0[i][j] = (double)((i * 1 + j * 0 + 0) % 2);
    h = rec2(7);
    h = mp6(91, 3.0, 0.0, gf0, ge0);
    printf("mp6 %lu\n", h);
    return 0;
}
