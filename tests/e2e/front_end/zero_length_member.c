/* A structure whose last member is an array of size 0 (as glibc's <fcntl.h> declares
   `unsigned char f_handle[0];` under _GNU_SOURCE): laid out as the host compiler lays it out. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct h { int n; unsigned char d[0]; };
struct aligned { char c; double tail[0]; };
struct two { short s; int rows[3][0]; };
union u { int i; char none[0]; };

int main(void)
{
  struct h *p = malloc(sizeof(struct h) + 4);
  p->n = 3;
  memcpy(p->d, "abc", 4);
  printf("%d %d %d %d %s\n", (int)sizeof(struct h), (int)sizeof(struct aligned), (int)sizeof(struct two),
         (int)sizeof(union u), (const char *)p->d);
  printf("%d\n", (int)sizeof(struct file_handle));
  free(p);
  return 0;
}
