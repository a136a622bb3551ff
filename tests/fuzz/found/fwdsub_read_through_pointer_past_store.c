/* forward substitution moved a read through a global pointer past a store to the global it points to (the pointer and the global overlap) */
#include <stdio.h>
int g, h;
int *gp;
void setp(int *p) { gp = p; }
static int f2(int v) { int t, u; g = 1; t = *gp; g = 2; u = *gp; g = v; return t * 10 + u; }
int main(void) { setp(&g); printf("%d\n", f2(9)); setp(&h); printf("%d\n", f2(9)); return 0; }
