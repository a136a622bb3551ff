/* fused concurrent loops: a scalar assigned in an absorbed loop (always in one, under an IF in the other) and read after the loops lost its private copy and took the value of whichever processor stored last */
#include <stdio.h>
static int a[1000];
static double s;
int main(void)
{
  int i, t = -1;
  for (i = 0; i < 1000; i++)
    a[i] = (i * 37) % 101;
  for (i = 0; i < 1000; i++)
    s = a[i] * 0.5;
  for (i = 0; i < 1000; i++)
    if (a[i] > 90)
      t = a[i] + i;
  printf("%g %d\n", s, t);
  return 0;
}
