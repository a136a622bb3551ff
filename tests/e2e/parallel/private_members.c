/* Structure members private to their loops: the member temporaries the kernel makes for them go
   back to the member in a loop that stays serial, and to one scalar local to the loop in a
   concurrent nest. */
#include <stdio.h>

struct pt { int x; int y; };
int a[100], b[100], c[10][10];

void serial_member(int n) {
  int i;
  struct pt s;
  for (i = 0; i < 50; i++) {
    s.x = a[i];
    b[i] = s.x + n;
    a[i + 1] = b[i] - s.x;
  }
}

void nest_member(void) {
  int i, j;
  struct pt s;
  for (i = 0; i < 10; i++)
    for (j = 0; j < 10; j++) {
      s.y = a[j] * i;
      c[i][j] = s.y + j;
    }
}

int main(void) {
  int k;
  long t = 0;
  for (k = 0; k < 100; k++) a[k] = k * 3 % 7;
  serial_member(2);
  nest_member();
  for (k = 0; k < 100; k++) t = t * 3 + b[k] + c[k / 10][k % 10];
  printf("%ld\n", t);
  return 0;
}
