/* Calls of the math library in loops: a call keeps its loop serial (sqrt of a negative number sets
   errno, which the program reads after the loop) and the listing names the directive that waives
   it; under "#pragma _LOR no side effects" the loop calling cos runs concurrently. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#pragma _LOR no side effects (cos)
static double a[4000], b[4000], c[4000];
void roots(int n) { int i; for (i = 0; i < n; i++) a[i] = sqrt(b[i]); }
void waves(int n) { int i; for (i = 0; i < n; i++) c[i] = cos(b[i]) * 2.0; }
int main(void)
{
  int i;
  double s = 0;
  for (i = 0; i < 4000; i++) b[i] = i == 3000 ? -1.0 : i * 0.5;
  errno = 0;
  roots(4000);
  printf("%d\n", errno == EDOM);
  b[3000] = 1.0;
  waves(4000);
  for (i = 0; i < 4000; i++) s += c[i] + (i == 3000 ? 0.0 : a[i]);
  printf("%.6f\n", s);
  return 0;
}
