/* code floating took a read through a global pointer to a global the loop stores as invariant (the pointer and the global overlap) */
#include <stdio.h>
static int g1;
static int *gp;
static int f5(int n) { int i, s = 0; gp = &g1; for (i = 0; i < n; i++) { g1 = i; s += *gp; } return s; }
int main(void) { int n; for (n = 0; n < 12; n += 5) printf("%d\n", f5(n)); return 0; }
