/* -kconc: an unrolled inner loop with no init clause read private copies of its start and trip count that nothing assigned, and stored one back as the last value */
#include <stdio.h>
int a[400], b = 1;
int f(int c, int d)
{
  int k, s = 0;
  while (b) {
    for (; c < 0; c++)
      for (; d < 0; d++)
        a[d + 400] = 7;
    b = 0;
  }
  for (k = 0; k < 400; k++) s += a[k];
  return s * 1000 + c + d;
}
int junk(int v)
{
  int x[64], i, s = 0;
  for (i = 0; i < 64; i++) x[i] = v;
  for (i = 0; i < 64; i++) s += x[i];
  return s;
}
int main(void)
{
  junk(-100);
  printf("%d\n", f(-2, -300));
  return 0;
}
