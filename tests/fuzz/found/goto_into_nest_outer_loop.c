/* a goto from outside a nest into its inner loop enters the outer loop too: neither loop may get temporaries or index copies set at its top */
#include <stdio.h>
int a[12][12];

int f(int n)
{
  int i, j, k;
  k = 0;
  i = 2;
  j = 3;
  goto in;
  for (i = 0; i < n; i++) {
    k = k + 1;
    for (j = 0; j < n; j++) {
      a[i][j] = a[i][j] * 2;
    in:
      a[i][j] += i + j + k;
    }
  }
  return k * 100 + i * 10 + j;
}

int main(void)
{
  int i, j, r;
  for (i = 0; i < 12; i++)
    for (j = 0; j < 12; j++) a[i][j] = i - j;
  r = f(12);
  for (i = 0; i < 12; i++)
    for (j = 0; j < 12; j++) printf("%d ", a[i][j]);
  printf("r=%d\n", r);
  return 0;
}
