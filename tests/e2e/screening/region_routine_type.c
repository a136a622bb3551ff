/* A region over a structure whose type is declared inside the routine: its microtask could not
   name the type, so the region runs serially; the program prints what cc's build prints. */
#include <stdio.h>
int main(void) {
  struct pair { int a[100]; int b; } p;
  int i, n = 100, s = 0;
#pragma _LOR parallel shared(p, n) local(i)
  {
#pragma _LOR pfor iterate(i = 0; n; 1)
    for (i = 0; i < n; i++) p.a[i] = i * 2;
  }
  for (i = 0; i < n; i++) s += p.a[i];
  printf("%d\n", s);
  return 0;
}
