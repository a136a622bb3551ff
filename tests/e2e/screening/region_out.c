/* A goto out of a parallel region. */
#include <stdio.h>
int a[100];
int main(void) {
  int i, n = 100;
#pragma _LOR parallel shared(a, n) local(i)
  {
#pragma _LOR pfor iterate(i = 0; n; 1)
    for (i = 0; i < n; i++) a[i] = i;
    if (a[3] == 3) goto out;
  }
out:
  printf("%d\n", a[5]);
  return 0;
}
