#include <stdio.h>

#define N 208
static double m[N][N];
static double t[N][N];
static double d[N][N];
static double cov[N][N];

/* The write below the diagonal, the read above it: both loops concurrent. */
static void lower_from_upper(int n)
{
    int i, j;
    for (i = 1; i < n; i++)
        for (j = 0; j < i; j++)
            m[i][j] = m[j][i] + i;
}

/* The read two columns back meets a row written by an earlier i: the j loop only. */
static void lower_from_back(int n)
{
    int i, j;
    for (i = 2; i < n; i++)
        for (j = 0; j < i; j++)
            t[i][j] = t[j][i - 2] * 0.5 + j;
}

/* Covariance: each (i, j) with j >= i writes its element and the mirror one. */
static void covariance(int n)
{
    int i, j, k;
    for (i = 0; i < n; i++)
        for (j = i; j < n; j++) {
            double s = 0;
            for (k = 0; k < 8; k++)
                s += d[k][i] * d[k][j];
            cov[i][j] = s;
            cov[j][i] = cov[i][j];
        }
}

/* Carried by i in the direction (<, >): the j loop is free. */
static void diagonal_sweep(int n)
{
    int i, j;
    for (i = 1; i < n; i++)
        for (j = 0; j < n - 1; j++)
            d[i][j] = d[i - 1][j + 1] * 0.5 + 1;
}

/* Carried by j: serial. */
static void row_sweep(int n)
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 1; j < n; j++)
            t[i][j] = t[i][j - 1] * 0.5 + i;
}

/* The write m[i][j] and the read m[j][i] meet in one row only where j = i: the j loop. */
static void transpose_rows(int n)
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            m[i][j] = m[j][i] * 0.5 + j;
}

/* The same one column off meets across iterations of j: serial. */
static void transpose_rows_off(int n)
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n - 1; j++)
            t[i][j] = t[j + 1][i] * 0.5 + j;
}

/* The two shapes through an array parameter. */
static void lower_from_upper_param(double p[][N], int n)
{
    int i, j;
    for (i = 1; i < n; i++)
        for (j = 0; j < i; j++)
            p[i][j] = p[j][i] * 0.5 + i;
}

static void transpose_rows_param(double p[][N], int n)
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            p[i][j] = p[j][i] * 0.25 + i;
}

int main(int argc, char **argv)
{
    int i, j, n = 200 + argc - 1;
    double s = 0;
    (void)argv;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            m[i][j] = (i * 7 + j) % 11;
            t[i][j] = (i + j * 3) % 5;
            d[i][j] = (i * j) % 9 * 0.25;
        }
    lower_from_upper(n);
    lower_from_back(n);
    covariance(n);
    diagonal_sweep(n);
    row_sweep(n);
    transpose_rows(n);
    transpose_rows_off(n);
    lower_from_upper_param(d, n);
    transpose_rows_param(cov, n);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            s += (m[i][j] + t[i][j] + d[i][j] + cov[i][j]) * ((i + 2 * j) % 5 + 1);
    printf("coupled_subscripts %.4f\n", s);
    return 0;
}
