/* A source with complex arithmetic: the kernel has no complex types, so the source is compiled
   without it (with a warning) and keeps its sizes and imaginary parts. */
#include <complex.h>
#include <stdio.h>

static double _Complex twice(double _Complex z) { return z + z; }

int main(void) {
  double _Complex z = 1.5;
  float _Complex w = 2.0f * I;
  z = twice(z) + w;
  printf("%d %d %g %g\n", (int)sizeof z, (int)sizeof w, creal(z), cimag(z));
  return 0;
}
