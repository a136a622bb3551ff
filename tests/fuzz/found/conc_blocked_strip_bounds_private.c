/* -kconc: the private copies of a blocked and unrolled matrix multiply's strip bounds and trip count were never assigned, so the inner loop ran no iteration */
#include <stdio.h>
#define N 300
double a[N][N], b[N][N], c[N][N];
int main(void) {
  int i, j, k; double s = 0;
  for (i = 0; i < N; i++) for (j = 0; j < N; j++) { a[i][j] = i + j; b[i][j] = i - j; c[i][j] = 0; }
  for (i = 0; i < N; i++)
    for (j = 0; j < N; j++)
      for (k = 0; k < N; k++)
        c[i][j] += a[i][k] * b[k][j];
  for (i = 0; i < N; i++) for (j = 0; j < N; j++) s += c[i][j];
  printf("%f\n", s);
  return 0;
}
