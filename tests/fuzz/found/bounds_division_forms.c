/* the loop-bounds test read a bound with a division or remainder (n / 2 * 2 - 1, (n + 3) / 4, n % 4, n / 4 + 1, n / 4 * m) as its constant part alone and proved a[i] never meets a fixed a[2] or a[3] */
#include <stdio.h>
int a[4100], b[4100];
static void clear(void) { int i; for (i = 0; i < 4100; i++) { a[i] = -1; b[i] = 0; } }
static int sum(int s) { int i; for (i = 0; i < 4100; i++) s += b[i] * (i % 7 + 1); return s; }
static int f1(int n) { int i, s = 0; clear();
  for (i = 0; i <= n / 2 * 2 - 1; i++) { a[i] = i; b[i] = a[2] + a[i]; s += a[2]; } return sum(s); }
static int f2(int n) { int i, s = 0; clear();
  for (i = 0; i < (n + 3) / 4; i++) { a[i] = i; b[i] = a[2] + a[i]; s += a[2]; } return sum(s); }
static int f3(int n) { int i, s = 0; clear();
  for (i = 0; i <= n % 4; i++) { a[i] = i; b[i] = a[2] + a[i]; s += a[2]; } return sum(s); }
static int f4(int n) { int i, s = 0; clear();
  for (i = 0; i <= n / 4 + 1; i++) { a[i] = i; b[i] = a[3] + a[i]; s += a[3]; } return sum(s); }
static int f5(int n) { int i, s = 0; clear();
  for (i = 0; i <= n / 4 * 4 - 1; i += 2) { a[i] = i; b[i] = a[2] + a[i]; s += a[2]; } return sum(s); }
static int f6(int n) { int i, m = n / 4, s = 0; clear();
  for (i = 0; i < n / 4 * m; i++) { a[i] = i; b[i] = a[2] + a[i]; s += a[2]; } return sum(s); }
int main(void)
{
  printf("%d %d %d\n", f1(4000), f1(9), f1(-7));
  printf("%d %d %d\n", f2(4000), f2(12), f2(-9));
  printf("%d %d %d\n", f3(7), f3(4001), f3(-3));
  printf("%d %d %d\n", f4(8), f4(4000), f4(0));
  printf("%d %d\n", f5(4000), f5(8));
  printf("%d %d\n", f6(8), f6(200));
  return 0;
}
