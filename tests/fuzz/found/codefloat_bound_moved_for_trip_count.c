/* code floating normalised an inner loop's bound ns[k] / 4 - 1 into an assignment in front of the loop for its zero-trip guard, then replaced ns[k] / 4 there by the temporary assigned after it (the first outer iteration read it unassigned) */
#include <stdio.h>
int a[100];
static const int ns[] = { 40, 43, 61 };
int main(void)
{
  int k, i, n, s = 0;
  for (i = 0; i < 100; i++) a[i] = i % 13;
  for (k = 0; k < 3; k++) { n = ns[k]; for (i = 0; i < n / 4; i++) a[i] = a[i + n / 4 - 1] + 1; }
  for (k = 0; k < 2; k++) for (i = 0; i < ns[k] * 2 - 50; i++) a[i] = a[i + ns[k] * 2 - 52] + 3;
  for (i = 0; i < 100; i++) s += a[i] * (i % 7 + 1);
  printf("%d\n", s);
  return 0;
}
