/* removing a local pointer that stands for a local array left the store through it a use of the array, so code floating hoisted a read of an element the loop stores */
#include <stdio.h>
static int f(int n) { int i, s = 0, a[16]; int *p = a;
  for (i = 0; i < 16; i++) a[i] = 0;
  for (i = 0; i < n; i++) { *p++ = i; s += a[2]; } return s; }
int main(void) { printf("%d\n", f(8)); return 0; }
