/* at -kaddressresolution=4 -kconc a global loop index whose address the body takes got a private copy, and &gi became the copy's address (gq == &gi false after the loop); such a loop keeps its index */
#include <stdio.h>
struct S { int f; int v[4]; } gs;
int gi, *gq;
int walk(int n)
{
  int s = 0;
  for (gi = 0; gi < n; gi++) {
    int *q = &gs.v[gi & 3];
    *q = gi;
    gq = &gi;
    s += gs.v[gi & 3];
  }
  return s + gi + (gq == &gi);
}
int main(void)
{
  int r = walk(9);
  printf("%d %d\n", r, *gq);
  return 0;
}
