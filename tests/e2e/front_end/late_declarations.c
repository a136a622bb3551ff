/* Declarations after statements (as libiberty's demanglers and pex-unix.c write them): each name
   is seen from its declaration on, an outer one of the same name before it, and each initializer
   runs where it stands, in order with the statements around it. */
#include <stdio.h>

typedef int count;
int level = 100;
static int calls;

static int next(int v)
{
  calls++;
  return v * 10 + calls;
}

static int shadowing(int a)
{
  int r = level;              /* the global level */
  r = r + a;
  int level = next(r);        /* a local level from here on */
  r += level;
  {
    int inner = level;
    inner++;
    int level = inner * 2;    /* shadows the local one to the end of this block */
    r += level;
  }
  r += level;                 /* the first local again */
  return r;
}

/* The order of initializers and statements: each reads what the statement before it wrote. */
static int order(void)
{
  int a = next(1);
  a = a * 2;
  int b = next(a);
  b -= a;
  count c = next(b), d = c + 1;
  d += c;
  struct pair { int x, y; } p;
  p.x = d;
  p.y = b;
  struct pair q = p;
  q.x += q.y;
  static int kept = 5;        /* a static declared late keeps its value between calls */
  kept++;
  int last;
  last = q.x + kept;
  return last;
}

/* A label named like a type, a goto over a late declaration, a declaration in a loop body that
   starts again on every iteration, one closing the block. */
static int labels_and_loops(int n)
{
  int sum = 0;
  goto count;
count:
  sum++;
  count k = sum;
  while (n-- > 0) {
    sum += k;
    int fresh = 1;
    fresh += n;
    sum += fresh;
    int unused = sum;
  }
  return sum + k;
}

/* A case label after a late declaration: the value is assigned before every use. */
static int cases(int which)
{
  int r = 0;
  switch (which) {
  case 0:
    r = 1;
    int t;
  case 1:
    t = which + 7;
    r += t;
    break;
  default:
    r = -1;
  }
  return r;
}

int main(void)
{
  printf("%d\n", shadowing(3));
  printf("%d\n", order());
  printf("%d\n", order());
  printf("%d\n", labels_and_loops(0));
  printf("%d\n", labels_and_loops(4));
  printf("%d %d %d\n", cases(0), cases(1), cases(2));
  printf("%d\n", calls);
  return 0;
}
