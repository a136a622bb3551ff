/* a null pointer variable plus a zero index, both propagated (p + i with p = 0, i = 0), was simplified into a cast of (float *) 0 to the address type, which has no C type of its own and printed as (void): gcc refused the printed C; the sum keeps the pointer's type */
#include <stdio.h>
static float fa[4];
static float *g(float *x) { return x; }
static void b(float (*data)[2]) { printf("%d ", data == 0); }
int main(void)
{
  float *p = 0, *r = fa;
  int i = 0;
  b((float (*)[2]) (p + i));
  printf("%d ", g(p - i) == 0);
  printf("%d ", g(i + p) == 0);
  printf("%d\n", g(r + i) == fa);
  return 0;
}
