/* with -kconc a nest too small to fork, over a loop-private structure member, was unrolled with scalar copies of the member temporary declared with its array's dimensions (gcc refused the assignments); the copies are scalars of the member's type */
#include <stdio.h>

struct pt { int x; int y; };
int a[100], c[10][10];

void nest_member(void) {
  int i, j;
  struct pt s;
  for (i = 0; i < 4; i++)
    for (j = 0; j < 4; j++) {
      s.y = a[j] * i;
      c[i][j] = s.y + j;
    }
}

int main(void) {
  int k;
  long t = 0;
  for (k = 0; k < 100; k++) a[k] = k * 3 % 7;
  nest_member();
  for (k = 0; k < 100; k++) t = t * 3 + c[k / 10][k % 10];
  printf("%ld\n", t);
  return 0;
}
