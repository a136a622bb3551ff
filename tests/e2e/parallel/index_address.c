/* A loop that takes its own index's address each trip: unrolling would write &(i + 1). */
#include <stdio.h>
int *g;
int main(void) {
  int i, s = 0;
  for (i = 0; i < 13; i++) {
    g = &i;
    s += *g;
  }
  printf("%d %d\n", s, i);
  return 0;
}
