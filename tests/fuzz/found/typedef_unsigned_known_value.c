/* an unsigned variable declared through a typedef, given a constant, was substituted as a signed int constant, so u < s compared as signed */
#include <stdio.h>
typedef unsigned int u32;
typedef u32 word;
typedef unsigned char u8;
struct bits { u32 f : 5; };
unsigned short g;
static unsigned short sub(unsigned short a, unsigned short b) { return a - b; }
int main(void)
{
  u32 u = 1UL;
  word w = 7;
  u8 c = 200;
  short s = -13251;
  int m = -8, r1, r2, r3, r4;
  unsigned short *p = &g;
  if (sub((*p) = (u < s), 0))
    ;
  r1 = w > m;
  r2 = (int)(w / m);
  r3 = (int)((u - 2) >> 28);
  r4 = c < m;
  printf("%d %d %d %d %d\n", g, r1, r2, r3, r4);
  return 0;
}
