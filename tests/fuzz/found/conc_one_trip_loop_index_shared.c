/* -kconc -kaddressresolution=0: an unrolled inner loop left with one trip was flattened into the concurrent loop around it, whose processors then shared its index */
#include <stdio.h>
int C[240][8];
int main(void)
{
  int i, j;
  long h = 0;
  for (i = 0; i < 240; i++)
    for (j = 0; j < 8; j++)
      C[i][j] = (i + 2 * j) % 7;
  for (i = 0; i < 240; i++)
    for (j = 0; j < 8; j++)
      h = h * 31 + C[i][j];
  printf("%ld\n", h);
  return 0;
}
