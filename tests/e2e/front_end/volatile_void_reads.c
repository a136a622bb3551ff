/* A volatile read cast to void is a read of the volatile, also where it becomes a statement of its
   own under an IF: no temporary of type void. */
#include <stdio.h>

volatile int b = 3;
volatile unsigned char c = 4;
struct s { volatile long m; } s = {5};

int main(int argc, char **argv)
{
  int k = 0;
  (void)argv;
  if (argc > 0) (void) b; else k = 1;
  if (argc > 0) { (void) c; (void) s.m; } else k += 2;
  k += argc > 0 ? ((void) b, 10) : 20;
  printf("%d %d %d %ld\n", k, b, c, s.m);
  return 0;
}
