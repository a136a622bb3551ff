/* code floating took a read through a global pointer to a structure member the loop stores as invariant, and a read of the member a store through the pointer changes (the pointer and the member overlap) */
#include <stdio.h>
struct S { int x; int m; } st;
static int *gp;
static int f(int n) { int i, s = 0; gp = &st.m; for (i = 0; i < n; i++) { st.m = i; s += *gp; } return s; }
static int f2(int n) { int i, s = 0; gp = &st.m; for (i = 0; i < n; i++) { *gp = i; s += st.m; } return s; }
int main(void) { int n; for (n = 0; n < 12; n += 5) printf("%d %d\n", f(n), f2(n)); return 0; }
