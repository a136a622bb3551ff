/* an inner loop's bound copied into a temporary in front of it (for the zero-trip guard of a hoisted value) was shared by the processors of the concurrent strip loop around it, so one ran its strip to another's bound */
#include <stdio.h>
unsigned A[130][130], B[130][130], C[130][130];
void n1(int n)
{
  int i, j, k;
  for (i = 2; i <= 5; i++)
    for (j = 1; j <= n; j++)
      for (k = 1; k <= 9; k++) {
        A[j - 1][j] = C[k][j] + C[j - 1][j + 1] % 7 + 0;
        A[i - 1][j] = B[j][i - 1] + C[i][k] % 7 + 2;
      }
}
int main(void)
{
  int i, j, n;
  long h = 0;
  for (i = 0; i < 130; i++)
    for (j = 0; j < 130; j++) {
      A[i][j] = (i * 7 + j) % 11 - 5;
      B[i][j] = (i + 3 * j) % 13 - 6;
      C[i][j] = (i * j) % 5;
    }
  for (n = 0; n <= 128; n += 4) {
    n1(n);
    for (i = 0; i < 130; i++)
      for (j = 0; j < 130; j++) h = h * 31 + A[i][j] + 3 * B[i][j] + 7 * C[i][j];
  }
  printf("%ld\n", h);
  return 0;
}
