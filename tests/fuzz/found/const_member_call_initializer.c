/* a structure or union with a const member initialized by a call was refused; its declaration keeps the initializer */
#include <stdio.h>
union U { const int a; float f; };
struct S { const int k; int v; };
static int calls;
static union U mk(int v) { union U u = { v }; calls++; return u; }
static struct S ms(int v) { struct S s = { v, v * 2 }; calls += 10; return s; }
static int sum(int n)
{
  int i, t = 0;
  struct S s = ms(n + 1);
  for (i = 0; i < n; i++)
    t += s.k + s.v + i;
  return t;
}
int main(void)
{
  int i, t = 0;
  union U u = mk(7);
  for (i = 0; i < 3; i++)
    t += sum(i + u.a);
  printf("%d %d %d\n", u.a, t, calls);
  return 0;
}
