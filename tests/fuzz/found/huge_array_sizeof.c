/* an array type of 2^31 elements or more was refused ("illegal array size expression"); it takes the host's LP64 sizes, with sizeof, offsetof and pointer steps right */
#include <stdio.h>
#include <stddef.h>
struct big { char buf[2147483648UL]; int a; };
struct huge { double d[3][1UL << 32]; char c; };
typedef char five_gig[5000000000L];
typedef double mat[70000][70000];
static char small[64];
static int twice(int x) { return 2 * x; }
static unsigned long sz(struct big *p) { return sizeof p->buf + (unsigned long)p->buf[1] + sizeof(struct big); }
static char at(five_gig *r, long k) { return (*r)[k]; }
int main(void)
{
  struct big *p = (struct big *)small;
  mat *m = 0;
  long d = (char *)(p + 2) - (char *)p;
  long e = (char *)&(*m)[1][0] - (char *)m;
  small[1] = 3;
  small[7] = 5;
  printf("%lu %lu %lu %lu\n", (unsigned long)sizeof(struct big), (unsigned long)sizeof(struct huge),
         (unsigned long)sizeof(five_gig), (unsigned long)sizeof(p->buf));
  printf("%lu %lu\n", (unsigned long)sizeof(p->a), (unsigned long)offsetof(struct big, a));
  printf("%lu %lu\n", (unsigned long)offsetof(struct huge, c), (unsigned long)sizeof(mat));
  printf("%ld %ld\n", d, e);
  printf("%d %lu %d\n", twice(small[7]), sz(p), at((five_gig *)small, 1));
  return 0;
}
