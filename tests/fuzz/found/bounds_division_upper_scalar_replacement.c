/* the loop-bounds test read the bound n / 4 * 4 - 1 as -1 and proved a[i] never meets a[2]: scalar replacement loaded a[2] once before the loop that stores a[i] (cc: 12, lorc: 0) */
#include <stdio.h>
static int f(int n) { int i, s = 0, a[16];
  for (i = 0; i < 16; i++) a[i] = 0;
  for (i = 0; i <= n / 4 * 4 - 1; i++) { a[i] = i; s += a[2]; } return s; }
int main(void) { printf("%d\n", f(8)); return 0; }
