/* A well-formed region: an unlisted assigned scalar becomes shared (978); the program prints what
   cc's build prints. */
#include <stdio.h>
int a[100];
int main(void) {
  int i, n = 100, s = 0, t = 0;
#pragma _LOR parallel shared(a, n) local(i)
  {
#pragma _LOR pfor iterate(i = 0; n; 1)
    for (i = 0; i < n; i++) a[i] = i * 2;
    t = 5;
  }
  for (i = 0; i < n; i++) s += a[i];
  printf("%d %d\n", s, t);
  return 0;
}
