/* Anonymous structure and union members (a GNU and C11 form the host headers use) keep their
   members reachable by name, their layout and their size. */
#include <stddef.h>
#include <stdio.h>

struct { int x; union { int b; float f; }; } foo;

struct outer {
  char tag;
  union {
    struct { short lo, hi; };
    int whole;
  };
  struct { long first; struct { char deep; }; };
};

int main(void)
{
  struct outer o;
  foo.x = 1;
  foo.b = 2;
  o.tag = 't';
  o.whole = 0;
  o.lo = 3;
  o.first = 40;
  o.deep = 'd';
  printf("%d %d %d\n", foo.x, foo.b, (int)sizeof foo);
  printf("%c %d %ld %c %d %d\n", o.tag, o.lo, o.first, o.deep, (int)sizeof o, (int)offsetof(struct outer, first));
  return 0;
}
