#include <stdio.h>
/* Forward substitution with many right-hand sides over array parameters: the dependence is
   carried by the row loop, the column loops are free. The run-time test of the two arrays' ranges
   chooses the concurrent copy of the column loops; the routine is called on distinct arrays, on
   one array as both, and with L one element past X (L[i][k] is X[i][k + 1], which the column
   loop writes): the serial copy must run for both, or L[i][k] is read too early. */
#define N 24
static double G[N][N], H[N][N], A[N + 2][N];

void solve(int n, int m, double L[][N], double X[][N])
{
    int i, j, k;
    for (i = 0; i < n; i++) {
        for (k = 0; k < i; k++)
            for (j = 0; j < m; j++)
                X[i][j] -= L[i][k] * X[k][j];
        for (j = 0; j < m; j++)
            X[i][j] /= L[i][i];
    }
}

static void fill(double (*a)[N], int rows, int seed)
{
    int i, j;
    for (i = 0; i < rows; i++)
        for (j = 0; j < N; j++)
            a[i][j] = j == i || j == i + 1 ? 4.0 : ((i * 7 + j * 3 + seed) % 11) / 64.0;
}

static double checksum(double (*a)[N], int rows)
{
    double s = 0;
    int i, j;
    for (i = 0; i < rows; i++)
        for (j = 0; j < N; j++) s += a[i][j] * ((i + j) % 5 + 1);
    return s;
}

int main(void)
{
    fill(G, N, 0);
    fill(H, N, 3);
    solve(N, N, G, H);
    printf("%.10e %.10e\n", checksum(H, N), checksum(G, N));
    fill(A, N + 2, 1);
    solve(N, N, A, A);
    printf("%.10e\n", checksum(A, N + 2));
    fill(A, N + 2, 2);
    solve(N, N - 1, (double (*)[N]) &A[0][1], A);
    printf("%.10e\n", checksum(A, N + 2));
    return 0;
}
