/* Comparisons the kernel may decide from known values: C compares a short beside an unsigned
   short as ints (126 < 65280 holds), and unsigned operands compare after their arithmetic wraps
   (i - 1 < i is false at i = 0). */
#include <stdio.h>

static int negated_narrow(short a, unsigned short b) { int r = 0; if (!(a < b)) r = 1; return r; }
static int wrapped_value(unsigned i) { int r; r = i - 1 < i; return r; }
static int wrapped_test(unsigned i) { if (i - 1 < i) return 1; return 0; }
static int wrapped_negated(unsigned i) { int r = 0; if (!(i - 1 < i)) r = 1; return r; }
static int wrapped_sum(unsigned long i) { if (i + 1 > i) return 1; return 0; }

int main(void)
{
  short a;
  unsigned short b;
  unsigned i;
  unsigned long l;
  int r = 0, s = 0, t = 0, u = 0;
  a = 126;
  b = 65280;
  if (!(a < b)) r = 1;
  if (a < b) s = 1;
  if (!(a >= b)) t = 1;
  if (b > a) u = 1;
  printf("%d %d %d %d %d\n", r, s, t, u, negated_narrow(126, 65280));
  i = 0;
  l = (unsigned long)-1;
  r = 0;
  if (i - 1 < i) r = 1;
  s = 0;
  if (!(i - 1 < i)) s = 1;
  printf("%d %d %d %d %d %d %d\n", r, s, wrapped_value(0), wrapped_test(0), wrapped_negated(0), wrapped_sum(l),
         wrapped_test(5));
  return 0;
}
