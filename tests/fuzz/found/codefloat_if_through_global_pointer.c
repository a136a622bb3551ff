/* code floating took an IF condition that reads through a global pointer, or reads a global stored through it, as invariant (the pointer and the global overlap) */
#include <stdio.h>
static int g1;
static int *gp;
static int f(int n) { int i, s = 0; gp = &g1; g1 = 0; for (i = 0; i < n; i++) { if (*gp > 5) s += i; g1 = i; } return s; }
static int f2(int n) { int i, s = 0; gp = &g1; g1 = 0; for (i = 0; i < n; i++) { if (g1 > 5) s += i; *gp = i; } return s; }
int main(void) { int n; for (n = 0; n < 12; n += 5) printf("%d %d\n", f(n), f2(n)); return 0; }
