/* Routines the source marks noinline stay so in the printed C, where the host compiler optimizes
   it: what a return address is depends on whether a routine was inlined into its caller. */
#include <stdio.h>
#include <alloca.h>

void *up(char *p);

__attribute__((noinline)) void *plain(void) { return __builtin_return_address(0); }

/* The return address of framed, as up sees it one frame above its own. */
__attribute__((noinline)) void *framed(void)
{
  char *save = (char *) alloca(4);
  return up(save);
}

__attribute__((__noinline__)) void *up(char *p) { return __builtin_return_address(1); }

void *(*calls[2])(void) = { plain, framed };
void *seen[2];

/* Both routines return to one place here, unless one of these three is inlined. */
__attribute__((noinline)) void call(int i) { seen[i] = calls[i](); }

int main(void)
{
  int i, s = 0;
  call(0);
  call(1);
  for (i = 0; i < 10; i++) s += i;
  printf("%s %d\n", seen[0] == seen[1] ? "one place" : "two places", s);
  return 0;
}
