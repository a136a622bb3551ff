/* case labels inside loops of a switch body (Duff's device) enter those loops: no unrolled copies of the label, no temporaries set at the loop's top */
#include <stdio.h>
int to[64], from[64], b[40], c[12][12];

void copy(int *t, int *f, int count)
{
  int n;
  n = (count + 3) / 4;
  switch (count % 4) {
  case 0: do { *t++ = *f++;
  case 3: *t++ = *f++;
  case 2: *t++ = *f++;
  case 1: *t++ = *f++;
          } while (--n > 0);
  }
}

void one(int n, int s)
{
  int i;
  i = 2;
  switch (s) {
  case 0:
    for (i = 0; i < n; i++) {
      b[i] = 5;
    case 1:
      b[i] += from[i];
    }
  }
}

void nest(int n, int s)
{
  int i, j;
  i = 3;
  j = 4;
  switch (s) {
  case 0:
    for (i = 0; i < n; i++)
      for (j = 0; j < n; j++) {
        c[i][j] = 1;
      case 1:
        c[i][j] += i * j;
      }
  }
}

int main(void)
{
  int i, j;
  for (i = 0; i < 64; i++) {
    from[i] = i * 3;
    to[i] = -1;
  }
  for (i = 0; i < 40; i++) b[i] = 1000;
  for (i = 0; i < 12; i++)
    for (j = 0; j < 12; j++) c[i][j] = -1;
  copy(to, from, 37);
  one(30, 1);
  nest(12, 1);
  for (i = 0; i < 64; i++) printf("%d ", to[i]);
  printf("\n");
  for (i = 0; i < 40; i++) printf("%d ", b[i]);
  printf("\n");
  for (i = 0; i < 12; i++)
    for (j = 0; j < 12; j++) printf("%d ", c[i][j]);
  printf("\n");
  return 0;
}
