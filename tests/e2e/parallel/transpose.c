#include <stdio.h>

#define N 300
static double a[N][N], b[N][N];

/* A transposed copy: the loop over the rows of b runs innermost after the interchange. */
int main(void)
{
    int i, j;
    double check = 0.0;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            a[i][j] = (i * 13 + j * 7) % 29;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            b[j][i] = a[i][j] + 1.0;
    for (i = 0; i < N; i++)
        check += b[i][(i * 5) % N] * (i % 3 + 1);
    printf("transpose %.1f %.1f %.1f\n", check, b[0][N - 1], b[N - 1][0]);
    return 0;
}
