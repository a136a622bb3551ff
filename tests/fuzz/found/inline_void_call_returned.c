/* under inlining, `return g (x);` in a routine of type void (gcc's extension) gave the expansion of g a result temporary of type void, which gcc refused; such a call is not expanded, and the routine's own expansion into its callers keeps the call */
#include <stdio.h>
int n;
void g(int x) { n += x * 3; }
void f(int x)
{
  if (x > 3)
    return g(x);
  n++;
}
int main(void)
{
  int i;
  for (i = 0; i < 8; i++)
    f(i);
  printf("%d\n", n);
  return 0;
}
