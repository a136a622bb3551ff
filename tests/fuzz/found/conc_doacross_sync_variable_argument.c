/* -kconc: a DOACROSS loop over pointer formals (two-version overlap test) passed its synchronization variable, which nothing assigns, to the region by value and declared it a microtask parameter */
#include <stdio.h>
unsigned int ga0[400], ga1[400];
static unsigned long da2(int n, unsigned int *p, unsigned int *q)
{
  int i;
  for (i = 0; i < n; i++) {
    p[i + 2] = (p[i + 2] * 8u) ^ q[i];
    p[i] = (q[i] & 10u) >> 4;
  }
  return p[2];
}
int main(void)
{
  int i;
  unsigned long h;
  for (i = 0; i < 400; i++) { ga0[i] = i * 7 % 13; ga1[i] = i * 5 % 11; }
  h = da2(366, ga1, ga0 + 2);
  printf("%lu\n", h);
  h = da2(300, ga0, ga0 + 1);
  printf("%lu\n", h);
  for (i = 0; i < 400; i++) h = h * 31 + ga0[i] + ga1[i];
  printf("%lu\n", h);
  return 0;
}
