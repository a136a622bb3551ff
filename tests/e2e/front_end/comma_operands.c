/* The discarded left operand of a comma keeps its call where the comma is the right operand of
   && or ||, or an arm of ?:, as it does in a statement of its own. */
#include <stdio.h>

static int calls;
static int f(void) { calls++; return 3; }
static volatile int v = 7;

int main(int argc, char **argv)
{
  int c = argc, x = 5, r;
  (void)argv;
  r = c && (f() + 1, x);
  r += !c || (f() * 2, x);
  r += c ? (f() + 2, x) : 0;
  r += !c ? 0 : (f() - 1, f() + 1, x);
  r += c && (f(), 1);
  r += c ? (v + 1, x) : 0;
  printf("%d %d\n", r, calls);
  r = !c && (f() + 1, x);
  r += c ? 0 : (f() + 2, x);
  printf("%d %d\n", r, calls);
  return 0;
}
