/* a goto over a block whose initializer is a conditional: the GO TO that block-IF rewriting leaves in front of the block must be removed with its flow relinked */
#include <stdio.h>

void f(int *p, int v, int k)
{
  if (*p)
    goto out;
  {
    int z = (k == 1) ? 1 : 2;
    if (v) {
      if (k == 1) {
        *p = z;
      }
    }
  }
out:
  return;
}

int g(int *p, int v, int k)
{
  int r;
  r = 0;
  if (*p > 5)
    goto done;
  {
    int z = (k > 0) ? k * 3 : -k;
    if (v) {
      if (k != 2) {
        *p = *p + z;
      } else {
        r = z;
      }
    }
  }
done:
  return r + *p;
}

int main(void)
{
  int x, k, v, s;
  s = 0;
  for (k = -2; k <= 3; k++)
    for (v = 0; v <= 1; v++) {
      x = 0;
      f(&x, v, k);
      s = (s * 3 + x) % 10007;
      x = 1;
      f(&x, v, k);
      s = (s * 3 + x) % 10007;
      x = k + 4;
      s = (s * 7 + g(&x, v, k)) % 10007;
      printf("%d %d %d %d\n", k, v, x, s);
    }
  x = 0;
  f(&x, 1, 1);
  printf("%d\n", x);
  return x - 1;
}
