/* Declarations in the first clause of a for: each name is seen in the loop only (an outer one of
   the same name before and after it), its initializers run once before the loop, in order. */
#include <stdio.h>

typedef unsigned count;
int i = 100;

static int next(int v)
{
  static int calls;
  return v + ++calls;
}

int main(void)
{
  const char *text = "loops";
  int total = 0, n = 0;
  for (int i = 0; i < 4; i++) total += i;
  for (int i = next(2), j = i * 2; i < j; i++, j--) total += i * j;
  for (count k = 3; k; k--) {
    int i = k * 10;
    total += i;
    if (k == 2) continue;
    total++;
  }
  for (int i = 0;; i++) {
    if (i == 3) break;
    for (int j = i; j < 3; j++) total += 100 + j;
  }
  for (const char *p = text; *p; p++) n += *p;
  for (int i; n > 1000;) {
    i = n;
    n = i / 2;
  }
  printf("%d %d %d\n", total, i, n);
  return 0;
}
