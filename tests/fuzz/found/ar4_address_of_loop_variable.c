/* at -kaddressresolution=4 a global loop variable's closed form replaced the operand of & (the printed C took the address of a value and gcc refused it); the operand of & stays the variable */
#include <stdio.h>
unsigned long long g;
unsigned long long *p;
int main(void)
{
  for (g = 0; g <= 3; g++) {
    unsigned long long *l[1] = { &g };
    p = l[0];
  }
  printf("%llu %d\n", g, p == &g);
  return 0;
}
