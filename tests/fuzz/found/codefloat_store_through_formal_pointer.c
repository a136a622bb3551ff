/* code floating took a test of a local whose address a formal pointer may hold as invariant, though the loop stores through that pointer (the pointer and the local overlap) */
#include <stdio.h>
static int u3(int n, int *p)
{
  int i, s = 0, lim = 1;
  int *q = &lim;
  if (p == 0) p = q;
  for (i = 0; i < n; i++) {
    if (lim > 0) s += 10;
    else s += 1;
    *p = i - 2;
  }
  return s;
}
int main(void) { printf("%d\n", u3(5, 0)); return 0; }
