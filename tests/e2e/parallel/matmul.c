/*
 * Multiplies two square matrices and prints a weighted checksum with two sample elements.
 */
#include <stdio.h>

#define N 64
static double a[N][N], b[N][N], c[N][N];

int main(void)
{
    int i, j, k;
    double sum = 0.0;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            a[i][j] = (i * 7 + j * 3) % 11 - 5;
            b[i][j] = (i * 5 + j * 2) % 13 - 6;
        }
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            /* Declared inside the j loop, so each element's sum starts at zero and is shared with
               no other. */
            double s = 0.0;
            for (k = 0; k < N; k++)
                s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
    /* Every term is a small whole number, exact in double, so summation order cannot alter the
       result. */
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            sum += c[i][j] * ((i + j) % 5 + 1);
    printf("matmul %.1f %.1f %.1f\n", sum, c[0][0], c[N - 1][N - 2]);
    return 0;
}
