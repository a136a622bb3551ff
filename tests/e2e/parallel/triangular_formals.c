#include <stdio.h>
/* Triangular nests over array parameters: an inner bound that reads the outer index (j <= i,
   j > i, j < n - i). The run-time test of the arrays' ranges stands before the outer loop, its
   ranges taken over the inner index's extremes across the whole nest; each routine is called on
   distinct arrays (the concurrent version) and on rows of one array (the serial one). */
#define N 64
static double G[2 * N][N], H[2 * N][N];

void rank_update(int n, int m, double beta, double C[][N], double A[][N])
{
    int i, j, k;
    for (i = 0; i < n; i++) {
        for (j = 0; j <= i; j++)
            C[i][j] *= beta;
        for (k = 0; k < m; k++)
            for (j = 0; j <= i; j++)
                C[i][j] += A[i][k] * A[j][k];
    }
}

void upper_copy(int n, double X[][N], double Y[][N])
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = i + 1; j < n; j++)
            X[i][j] = Y[j][i] + i;
}

void shrinking_rows(int n, double P[][N], double Q[][N])
{
    int i, j;
    for (i = n - 1; i >= 0; i--)
        for (j = 0; j < n - i; j++)
            P[i][j] = Q[i][j + i] * 2 + j;
}

static void fill(void)
{
    int i, j;
    for (i = 0; i < 2 * N; i++)
        for (j = 0; j < N; j++) {
            G[i][j] = (i * 7 + j * 3) % 11;
            H[i][j] = (i + 2 * j) % 5;
        }
}

static double checksum(void)
{
    double s = 0;
    int i, j;
    for (i = 0; i < 2 * N; i++)
        for (j = 0; j < N; j++) s += (G[i][j] + 2 * H[i][j]) * ((i + j) % 7 + 1);
    return s;
}

int main(void)
{
    fill();
    rank_update(N, N, 0.5, G, H);
    printf("%.1f\n", checksum());
    rank_update(N, N, 0.5, G + 1, G);
    printf("%.1f\n", checksum());
    rank_update(N, 40, 0.25, G, G + N - 1);
    printf("%.1f\n", checksum());
    upper_copy(N, G, H);
    printf("%.1f\n", checksum());
    upper_copy(N, G, G + 1);
    printf("%.1f\n", checksum());
    upper_copy(N, G + N - 1, G);
    printf("%.1f\n", checksum());
    shrinking_rows(N, G, H);
    printf("%.1f\n", checksum());
    shrinking_rows(N, G + 1, G);
    printf("%.1f\n", checksum());
    shrinking_rows(N - 1, G, G + N - 2);
    printf("%.1f\n", checksum());
    return 0;
}
