/* A last-local pfor index: after the region it holds the value the loop leaves, also when the
   loop runs no iteration. */
#include <stdio.h>
int a[100];
int main(void) {
  int i = 7, n, k, s = 0;
  for (k = 0; k < 4; k++) {
    n = k * 30 - 20;
#pragma _LOR parallel shared(a, n)
    {
#pragma _LOR pfor iterate(i = 0; n; 1) last local(i)
      for (i = 0; i < n; i++) a[i] = i * k;
    }
    printf("%d %d\n", k, i);
  }
  for (i = 0; i < 100; i++) s += a[i];
  printf("%d\n", s);
  return 0;
}
