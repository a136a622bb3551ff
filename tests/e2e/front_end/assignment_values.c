/* The value of an assignment has the type of its target: an unsigned target makes the comparison
   around it unsigned, whatever the target (a volatile, a member, an element). */
#include <stdio.h>

unsigned gu;
int gz = -5, gm = -1;
volatile unsigned vu;
struct s { unsigned f; unsigned char c; } s;
unsigned a[2];
volatile unsigned char vc;

int main(void)
{
  unsigned u;
  int z = -5, m = -1, r[8];
  r[0] = (u = (0 > ++z)) <= m;
  r[1] = (gu = (0 > ++gz)) <= gm;
  r[2] = (vu = (0 > ++z)) <= m;
  r[3] = (s.f = (0 > ++z)) <= m;
  r[4] = (a[z & 1] = (0 > ++z)) <= m;
  r[5] = (vc = (m - ++z)) == 255;
  r[6] = (s.c = (m - ++z)) > 200;
  r[7] = (vu = -(0 > ++z)) > 0;
  printf("%d %d %d %d %d %d %d %d\n", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  return 0;
}
