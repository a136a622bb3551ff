/* a wide character constant with an escape above 255 (L'\x100') was refused; it takes wchar_t's value as gcc gives it */
#include <stdio.h>
#include <stddef.h>
static wchar_t tab[4] = { L'\x100', L'\xff', L'\777', L'\xffffffff' };
int main(void)
{
  int i, s = 0;
  wchar_t w[4] = L"\x100\xff";
  wchar_t a = L'\x100', b = L'\x7fffffff';
  for (i = 0; i < 4; i++)
    s += tab[i] * (i + 1) + w[i];
  switch (a) { case L'\x100': s += 1000; break; default: s -= 1000; }
  printf("%d %ld %ld %d\n", s, (long)a, (long)b, L'\x1234' + L'ab');
  return 0;
}
