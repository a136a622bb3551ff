/* Host builtins called without a declaration keep their real result types where the kernel
   keeps a call's result in a temporary: a pointer, a 64-bit value, a double. */
#include <stdio.h>
#include <string.h>

static int sum(int n) { int k, s = 0; for (k = 0; k < n; ++k) s += k; return s; }

int main(void)
{
  unsigned long long x = 0x0102030405060708ULL;
  char *p;
  printf("%llx %x %d\n", (unsigned long long)__builtin_bswap64(x), (unsigned)__builtin_bswap32(0x11223344u), sum(4));
  p = __builtin_alloca(64);
  strcpy(p, "alloca");
  printf("%s %d %lu\n", p, sum(3), (unsigned long)__builtin_strlen(p));
  printf("%g %d\n", __builtin_fabs(-2.5), sum(5));
  /* the math library's builtins: a float, a double, a long double */
  printf("%g %g %Lg %d\n", (double)__builtin_fmaxf(1.5f, -2.0f), __builtin_floor(2.75), __builtin_fminl(0.25L, 3.0L),
         sum(6));
  /* a long double sign, a float root, roundings to long and long long */
  printf("%Lg %g %ld %lld %d\n", __builtin_copysignl(2.0L, -1.0L), (double)__builtin_sqrtf(6.25f),
         __builtin_lround(5e9), __builtin_llround(-7e10), sum(7));
  return 0;
}
