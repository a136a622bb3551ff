/* A recursive routine whose call of itself is a do-while loop's condition, called from main:
   under IPA the call is not expanded into the routine itself or into its own expanded copy (the
   kernel stopped with an internal error). */
#include <stdio.h>
int step_up(int a)
{
  if (a == 0)
    return 0;
  do
    a++;
  while (step_up(0));
  return a;
}
int main(void)
{
  int k;
  for (k = -3; k < 3; k++)
    printf("%d %d\n", k, step_up(k));
  printf("%d\n", step_up(~128));
  return 0;
}
