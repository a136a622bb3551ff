/* -kconc: an unrolled loop under an IF in a WHILE loop had its remainder start hoisted before the WHILE loop from a trip count assigned only inside it */
#include <stdio.h>
int loop_1 = 100, loop_2 = 7, flag = 0;
int test(void)
{
  int i, counter = 0;
  while (loop_1 > counter) {
    if (flag & 1)
      for (i = 0; i < loop_2; i++)
        counter++;
    flag++;
  }
  return counter;
}
int main(void)
{
  int r = test();
  printf("%d %d\n", r, flag);
  loop_2 = 13;
  flag = 0;
  r = test();
  printf("%d %d\n", r, flag);
  return 0;
}
