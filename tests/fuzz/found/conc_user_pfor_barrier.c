/* a user's parallel region with two pfor loops: the second reads what the first wrote, so each pfor ends with a barrier */
#include <stdio.h>
int a[3000], b[3000];
int main(void)
{
  int i, n = 3000; long s = 0;
#pragma _LOR parallel shared(a, b, n) local(i)
  {
#pragma _LOR pfor iterate(i = 0; n; 1)
    for (i = 0; i < n; i++) a[i] = i * 3 % 17;
#pragma _LOR pfor iterate(i = 0; n; 1)
    for (i = 0; i < n; i++) b[i] = a[n - 1 - i] + 1;
  }
  for (i = 0; i < n; i++) s += b[i] * (i % 5);
  printf("%ld\n", s);
  return 0;
}
