/* outer unrolling of a nest holding an empty loop beside the nest it climbed from (here written so, and made so by inlining with beta = 1, where C[i][j] *= beta goes): the reference collection met the empty loop as a leaf and stopped the run with its internal error; the nest is now left as it is. */
#include <stdio.h>
#define N 40
static double a[N][N], c[N][N];
static unsigned int u[N][N], v[N][N];

static void rank_update(int n, double beta, double (*C)[N], double (*A)[N])
{
    int i, j, k;
    for (i = 0; i < n; i++) {
        for (j = 0; j < i + 1; j++)
            C[i][j] *= beta;
        for (k = 0; k < n; k++)
            for (j = 0; j < i + 1; j++)
                C[i][j] += A[i][k] * A[j][k];
    }
}

static void written_empty(int n, unsigned int (*C)[N], unsigned int (*A)[N])
{
    int i, j, k;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) {}
        for (k = 0; k < n; k++)
            for (j = 0; j < n; j++)
                C[i][j] += A[i][k] * A[k][j];
    }
}

int main(void)
{
    int i, j;
    double h = 0.0;
    unsigned long g = 0ul;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            a[i][j] = (i + 2 * j) % 5;
            c[i][j] = (i * j) % 3;
            u[i][j] = (unsigned int)(i * 7 + j);
            v[i][j] = (unsigned int)(i + j * 3);
        }
    rank_update(N, 1.0, c, a);
    rank_update(9, 1.0, c, a);
    written_empty(N, u, v);
    written_empty(5, u, v);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            h = h * 0.5 + c[i][j];
            g = g * 31ul + u[i][j];
        }
    printf("%.17g %lu\n", h, g);
    return 0;
}
