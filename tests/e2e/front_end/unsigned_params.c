/* Parameters whose specifiers are a bare `unsigned` (no int): they stay unsigned, so the
   comparisons on 0xFFFFFFFF are unsigned ones. */
#include <stdio.h>

static int gt5(unsigned *p) { return *p > 5; }
static int gt5c(const unsigned *p) { return *p > 5; }
static int gt5a(unsigned p[]) { return p[0] > 5; }
static int volatile_gt5(volatile unsigned *p) { return *p > 5; }
static int twice_pointed(unsigned **p) { return **p > 5; }
static int gt5s(unsigned short *p) { return *p > 5; }
static int plain(unsigned u) { return u > 5; }
static int bare_long(long unsigned *p) { return *p > 5; }
/* Unnamed parameters in a prototype, then the definition. */
static int proto(unsigned *, const unsigned []);
static int proto(unsigned *p, const unsigned q[]) { return (*p > 5) * 10 + (q[0] > 5); }
/* A function pointer whose parameter is a bare unsigned pointer. */
static int call(int (*f)(unsigned *), unsigned *p) { return f(p); }

int main(void)
{
  unsigned x = 0xFFFFFFFFu, *px = &x;
  unsigned short h = 0xFFFF;
  unsigned long l = (unsigned long)-1;
  printf("%d %d %d %d %d\n", gt5(&x), gt5c(&x), gt5a(&x), volatile_gt5(&x), twice_pointed(&px));
  printf("%d %d %d %d %d\n", gt5s(&h), plain(x), bare_long(&l), proto(&x, &x), call(gt5, &x));
  return 0;
}
