/* Negation under wrapping signed arithmetic (the host compiles with -fwrapv): the most negative
   int negates to itself, so a value known to be at most zero does not become at least zero by
   negation, and a test that its negation or absolute value is negative must stay. */
#include <limits.h>
#include <stdio.h>

static int conditional_form(int i) {
  i = i > 0 ? i : -i;
  if (i < 0) return 1;
  return 0;
}

static int guarded_negation(int i) {
  if (i <= 0) i = -i;
  if (i < 0) return 1;
  return 0;
}

static int swapped_arms(int i) {
  int j = i < 0 ? -i : i;
  return j < 0 ? 2 : j == 0 ? 1 : 0;
}

static int negative_fact(int i) {
  int k;
  if (i < 0) {
    k = -i;
    if (k <= 0) return 1;
  }
  return 0;
}

int main(void) {
  const int values[] = {INT_MIN, INT_MIN + 1, -3, 0, 4, INT_MAX};
  int n;
  for (n = 0; n < 6; n++)
    printf("%d %d %d %d\n", conditional_form(values[n]), guarded_negation(values[n]), swapped_arms(values[n]),
           negative_fact(values[n]));
  return 0;
}
