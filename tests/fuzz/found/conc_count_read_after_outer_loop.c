/* -kconc: an outer loop's closed-form last value read the inner loop's trip count temporary after the loop, which the loop gave each processor a copy of without carrying it out */
#include <stdio.h>
int nested_remainder(int len, int w, int n, int m2) {
  int i, j = -1, c = 0;
  for (i = 0; i < n; i++)
    for (j = 0; j < m2; j++) {
      if (len % w == 0) c = c + i + j; else c = c - 1;
    }
  return c + i * 100 + j;
}
int junk(int v)
{
  int x[64], i, s = 0;
  for (i = 0; i < 64; i++) x[i] = v;
  for (i = 0; i < 64; i++) s += x[i];
  return s;
}
int main(void) {
  int r;
  junk(-100);
  r = nested_remainder(5, 3, 60, 7);
  printf("%d\n", r);
  r = nested_remainder(6, 3, 60, 7);
  printf("%d\n", r);
  return 0;
}
