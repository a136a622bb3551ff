/* a goto into a loop body: the loop must get no arc-marking temporary that only the statements above the label assign */
#include <stdio.h>
int a[40], b[40];

void forward(int n)
{
  int i;
  i = 0;
  goto in;
  for (i = 0; i < n; i++) {
    b[i] = 1;
  in:
    b[i] += a[i];
  }
}

int backward(int n)
{
  int i, once;
  once = 0;
  for (i = 0; i < n; i++) {
    b[i] = 2;
  again:
    b[i] = b[i] + a[i];
  }
  if (!once) {
    once = 1;
    i = 3;
    goto again;
  }
  return i;
}

int main(void)
{
  int i, r;
  for (i = 0; i < 40; i++) {
    a[i] = 10 * i;
    b[i] = 1000;
  }
  forward(20);
  for (i = 0; i < 40; i++) printf("%d ", b[i]);
  printf("\n");
  for (i = 0; i < 40; i++) b[i] = -5;
  r = backward(30);
  for (i = 0; i < 40; i++) printf("%d ", b[i]);
  printf("r=%d\n", r);
  return 0;
}
