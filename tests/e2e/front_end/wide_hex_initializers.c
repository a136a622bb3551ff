/* Hexadecimal and octal constants with an L or LL suffix above the signed range are unsigned
   long long (or unsigned long): their value in a local array or structure initializer is the
   whole constant, not its low 32 bits. */
#include <stdio.h>

struct s { unsigned long long x; int y; unsigned long z; };

int main(void)
{
  unsigned long long a[3] = {0x838e64998eaa6c9bLL, 1, 01777777777777777777777LL};
  struct s t = {0x838e64998eaa6c9bLL, 2, 0xffffffffffffff00L};
  long long n = 0x7fffffffffffffffLL;
  printf("%llx %llx %llo %llx %d %lx %llx\n", a[0], a[1], a[2], t.x, t.y, t.z, n);
  printf("%d %d\n", (int)sizeof(0x8000000000000000LL), 0x8000000000000000LL > 0);
  return 0;
}
