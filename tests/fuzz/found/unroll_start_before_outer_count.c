/* -kconc: an unrolled inner sum over a value set in the outer loop had its remainder start computed before the outer loop from a trip count assigned only inside it */
#include <stdio.h>
int foo(int x, int y, int *z)
{
  int a, b, c, d;
  a = b = 0;
  for (d = 0; d < y; d++) {
    if (z)
      b = d * *z;
    for (c = 0; c < x; c++)
      a += b;
  }
  return a;
}
int main(void)
{
  int k = 3;
  printf("%d %d %d\n", foo(3, 2, 0), foo(7, 5, &k), foo(13, 4, &k));
  return 0;
}
