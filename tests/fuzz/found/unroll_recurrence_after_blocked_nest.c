/* a recurrence after a nest whose loops memory management reorders: it keeps its level, and its unrolled copies read what the previous copy stored */
#include <stdio.h>
#define N 24
static double a[N][N], b[N][N], c[N][N], d[N][N], x[N * N], y[N * N];
int main(void)
{
  int i, j, k, r;
  double sum = 0.0;
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++) {
      a[i][j] = (i + 2 * j) % 7;
      b[i][j] = (3 * i + j) % 5;
      d[i][j] = (i * j) % 3;
    }
  for (i = 0; i < N * N; i++) {
    x[i] = i % 9;
    y[i] = i % 4;
  }
  /* the nest at the top, then a prefix sum and a recurrence nest after it */
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++)
      for (k = 0; k < N; k++)
        c[i][j] = c[i][j] + a[i][k] * b[k][j];
  for (i = 1; i < N * N; i++)
    x[i] = x[i - 1] + y[i];
  for (i = 0; i < N; i++)
    for (j = 1; j < N; j++)
      d[i][j] = d[i][j - 1] + b[j][i];
  /* the same inside an outer loop */
  for (r = 0; r < 2; r++) {
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++)
        for (k = 0; k < N; k++)
          c[i][j] = c[i][j] + a[i][k] * b[k][j];
    for (i = N * N - 2; i >= 0; i--)
      y[i] = y[i + 1] * 0.5 + x[i];
  }
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++)
      sum += c[i][j] + d[i][j] * 3.0;
  for (i = 0; i < N * N; i++)
    sum += x[i] * (i % 5) + y[i];
  printf("%.3f %.1f %.1f %.3f\n", sum, c[7][9], x[N * N - 1], y[0]);
  return 0;
}
