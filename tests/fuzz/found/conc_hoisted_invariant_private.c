/* -kconc: an inner loop's hoisted invariant (i + n) and unrolled count were privatized unassigned in the region and its serial twin, and the last-value store wrote the garbage back */
#include <stdio.h>
static double L[100][100], b[100];
static void init(int n, double M[][100], double bb[])
{
  int i, j;
  for (i = 0; i < n; i++) {
    bb[i] = i;
    for (j = 0; j <= i; j++)
      M[i][j] = i + n - j;
  }
}
int main(void)
{
  int i, j; double s = 0;
  init(100, L, b);
  for (i = 0; i < 100; i++) for (j = 0; j <= i; j++) s += L[i][j];
  printf("%.1f\n", s);
  return 0;
}
