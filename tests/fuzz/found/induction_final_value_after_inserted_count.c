/* the final value of q, updated at the top of the outer loop, was read at a count temporary the induction phase had put before the inner loop (unnumbered, so taken for a statement before the update): q came out one step short, 1 + 4 * (n - 1) */
#include <stdio.h>
int a[1024];
long nest(int n, int m) {
  int i, j, k, q;
  k = 7;
  q = 1;
  for (i = 0; i < n; i++) {
    q = q + 4;
    for (j = 0; j < m; j++) {
      k = k + 2;
      a[(k + q) & 1023] += j;
    }
    a[(k + i) & 1023] += 1;
  }
  return k * 1000 + q;
}
int main(void) {
  int t;
  for (t = 0; t < 5; t++) printf("%ld ", nest(t == 0 ? 0 : t * 4 - 3, t - 1));
  printf("\n");
  for (t = 0; t < 1024; t++)
    if (a[t]) printf("%d:%d ", t, a[t]);
  printf("\n");
  return 0;
}
