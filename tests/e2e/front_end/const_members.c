/* Aggregates with const members (at any depth) and values of such types: initializers stay on
   their declarations, a re-entered block assigns only the other members again, and a call whose
   value a comma throws away is still made, without a temporary of its type. A cast that removes
   the const of an array member of a const structure stays on the store through it. */
#include <stdio.h>

struct in { const int a; int b; };
struct out { int x; struct in i; };
struct s1 { const short c; unsigned d; };
struct s2 { struct out o[2]; const char name[4]; };

struct named { int n; char ch[4]; };

static int calls;

static void poke(const struct named *a, int k) {
  ((char *)a->ch)[1] = 'k';
  ((char *)a[0].ch)[k] = 'm';
  ((char *)(*a).ch)[0] = 'j';
}
static struct s1 make(int v) {
  struct s1 r = {3, 0};
  r.d = v;
  calls++;
  return r;
}

int main(void) {
  struct in p = {1, 2};
  struct out q = {5, {6, 7}};
  const struct out cq = {8, {9, 10}};
  struct out arr[2] = {{1, {2, 3}}, {4, {5, 6}}};
  struct named nm = {1, "abc"};
  int k, t = 0, u = 0;
  poke(&nm, 2);
  for (k = 0; k < 3; k++) {
    /* Entered three times: the mutable members start again from their initial values. */
    struct s1 w = {4, 5};
    struct s2 big = {{{1, {2, 3}}}, "ab"};
    w.d += k;
    big.o[1].i.b += k;
    t += w.c + w.d + big.o[0].i.a + big.o[1].i.b + big.name[1];
  }
  k = (make(u++), u + 1);
  t += (make(u++).d, 2);
  if (k > 0 && (make(u++), u > 1)) t++;
  printf("%s %d %d %d %d %d %d %d %d %d %d\n", nm.ch, p.a, p.b, q.i.a, cq.i.b, arr[1].i.a, t, k, u, calls,
         (int)make(9).d);
  return 0;
}
