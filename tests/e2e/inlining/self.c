/* A program that inlines its own routines (through its preprocessed copy, as the wider run does):
   the standard headers' declarations, a static routine, an object with a const member and an
   initializer, a block that is never entered with initializers, unsigned actuals of int formals. */
#include <stdio.h>
struct limits { const int low; int high; };
static int flt(int x, int y) { if (x < y) return 13; else return 140; }
static int width(int v) {
  struct limits l = {-5, 5};
  return v < l.low ? l.low : v > l.high ? l.high : v;
}
static int never(int n) {
  int g = 0;
  for (g = 0; g == -15; g--) {
    long k = -9L;
    int m = 4;
  }
  return n + g;
}
unsigned int args[4] = {0u, 1u, 0x80000000u, 0xffffffffu};
int main(void) {
  int i, j, s = 0;
  for (i = 0; i < 4; i++) {
    unsigned int a0 = args[i];
    for (j = 0; j < 4; j++) {
      unsigned int a1 = args[j];
      s = s * 3 + (flt(a0, a1) == 13) + width(i * 4 - j * 3) + never(j);
    }
  }
  printf("%d\n", s);
  return s & 7;
}
