/* the loop-bounds test read the bound n / 4 * 4 - 1 as -1 and proved a[i] never meets a[2]: under -kconc the loop ran concurrently, serial a[2] was loaded once before it */
#include <stdio.h>
int a[4000], b[4000];
static void f(int n) { int i; for (i = 0; i <= n / 4 * 4 - 1; i++) { a[i] = i; b[i] = a[2] + a[i]; } }
int main(void) { int i, s = 0; for (i = 0; i < 4000; i++) a[i] = -1; f(4000); for (i = 0; i < 4000; i++) s += b[i]; printf("%d %d\n", s, b[1]); return 0; }
