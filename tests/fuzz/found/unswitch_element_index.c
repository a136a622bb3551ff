/* a loop over an array element (or member, or *p) split on an invariant IF: each copy must test the temporary it steps */
#include <stdio.h>
struct pair { int x, y; };
int g[3], gi, gv, *p = &gv;
struct pair gs, *ps = &gs;
int k, m;

static void run(int a)
{
  for (g[1] = 0; g[1] != 14; g[1]++)
    if (a) k++;
  g[2] = 0;
  while (g[2] != 9) {
    if (a) k += 2;
    else m++;
    g[2]++;
  }
  for (gs.y = 0; gs.y != 7; gs.y++)
    if (a) k++;
  for (ps->x = 0; ps->x != 5; ps->x++)
    if (a) m += 3;
  for (*p = 0; *p != 6; (*p)++)
    if (a) k++;
  for (gi = 0; gi != 4; gi++) {
    m++;
    if (a) k++;
  }
}

int main(void)
{
  run(0);
  printf("%d %d %d %d %d %d %d %d\n", g[1], g[2], gs.y, gs.x, gv, gi, k, m);
  run(1);
  printf("%d %d %d %d %d %d %d %d\n", g[1], g[2], gs.y, gs.x, gv, gi, k, m);
  return 0;
}
