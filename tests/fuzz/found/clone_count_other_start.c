/* a loop split on an invariant IF whose start is the index's current value: the else copy's trip count was copied from the then copy and read the then copy's start temporary, unset there, so the index's final value was garbage */
#include <stdio.h>
int g, j, k, h, i2;
int junk(int v) { int x[64], i, s = 0; for (i = 0; i < 64; i++) x[i] = v; for (i = 0; i < 64; i++) s += x[i]; return s; }
void foo(void)
{
  for (; k < 3; k++) {
    h = h * 3 + k;
    if (g) i2 = h;
  }
}
int main(void)
{
  junk(-100);
  k = -20; foo();
  printf("%d %d %d\n", k, h, i2);
  g = 1; k = -7; foo();
  printf("%d %d %d\n", k, h, i2);
  return 0;
}
