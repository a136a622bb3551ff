/* -kconc: an empty loop over an unsigned short index that wraps past 0 gets the closed-form last value 10 - 2*6 = 65534 (want 2): DO-loop validation turns the DO into a WHILE (unsigned index, no constant-bounds rescue), loopexit (src/c_layer/loopexit.cpp) makes it a DO again without the wrap check, and limit_scopes (mode 0) under -kconc computes k = count * -6 + k0. Also tests/e2e/inlining/self.c (wrap16) under -kconc. */
#include <stdio.h>
static int wrap16(void) { unsigned short k; for (k = 10; k >= 4; k -= 6) ; return k; }
int main(void) { printf("%d\n", wrap16()); return 0; }
