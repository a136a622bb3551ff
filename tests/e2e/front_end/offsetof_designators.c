/* offsetof with nested member designators (a member of a member, subscripts), used twice in one
   function, followed by declarations that start with typedef names and by sizeof of a typedef
   name (as the sqlite amalgamation writes `__builtin_offsetof(C, argv) + sizeof(V *)`). */
#include <stdio.h>
#include <stddef.h>
typedef struct V { int q; } V;
struct in { char c; short arr[4]; };
struct s { int a; union { int x; double b; } u; char *argv[3]; struct in inner[2]; int bits : 3; };
typedef struct s C;
int main(void) {
  size_t o1 = offsetof(struct s, a);
  size_t o2 = offsetof(struct s, u.b);
  V v;
  C c;
  size_t o3 = __builtin_offsetof(C, argv) + sizeof(V *);
  size_t o4 = offsetof(C, inner[1].arr[2]);
  size_t o5 = offsetof(struct s, argv[2]);
  V w;
  v.q = 1; w.q = 2; c.a = 3;
  printf("%d %d %d %d %d %d\n", (int)o1, (int)o2, (int)o3, (int)o4, (int)o5, v.q + w.q + c.a);
  return 0;
}
