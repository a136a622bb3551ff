/* Another file with a static cmp of the same name and another body: a.c's cmp never stands for it,
   nor b.c's for a.c's. */
#include <stdio.h>
int count_less(const int *v, int n, int k);
static int cmp(int x, int y) { return y - x; }
int main(void) {
  int v[6] = {5, 1, 4, 2, 3, 0};
  int i, j, s = 0;
  for (i = 0; i < 6; i++)
    for (j = 0; j < 3; j++) s += cmp(v[i], j);
  printf("%d %d\n", count_less(v, 6, 3), s);
  return s & 7;
}
