/* A goto into a parallel region. */
#include <stdio.h>
int a[100];
int main(void) {
  int n = 100;
  if (n > 5) goto in;
#pragma _LOR parallel shared(a, n)
  {
    a[0] = 1;
in:
    a[1] = 2;
  }
  printf("%d\n", a[1]);
  return 0;
}
