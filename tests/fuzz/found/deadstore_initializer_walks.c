/* the dead-store check walked from each element store of a long structure or array initializer over every later store, and rebuilt its block index after each store it deleted (time the square of the initializer); the answers must stay as they were */
#include <stdio.h>
struct S { int a; short b; long c; int d; };
static struct S kept[6];
static int calls;
static int touch(void) { return ++calls; }
static long sum(const struct S *t, int n)
{
  long s = 0;
  int m;
  for (m = 0; m < n; m++) s += t[m].a + t[m].b + t[m].c + t[m].d;
  return s;
}
static long local_table(int k)
{
  struct S t[8] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16},
                   {17, 18, 19, 20}, {21, 22, 23, 24}, {25, 26, 27, 28}, {29, 30, 31, 32}};
  int v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct S one;
  one.a = k;
  one.b = 2;
  one.a = k + 1; /* a field stored twice: the structure's stores all stay */
  t[2].a = k;    /* overwrites an initializer's element */
  v[3] = v[2] + k;
  t[5].c = t[2].a + v[3];
  v[7] = 70;
  v[7] = 71;
  return sum(t, 8) + v[3] + v[7] + v[11] + one.a + one.b;
}
static long static_table(int k)
{
  int m;
  for (m = 0; m < 6; m++) {
    kept[m].a = m + k;
    kept[m].b = 1;
    kept[m].b = 2; /* a later call may read the static */
    touch();
    kept[m].b = 3;
  }
  return sum(kept, 6);
}
static long unused_table(int k)
{
  int u[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; /* never read: every store goes */
  struct S w[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  int x = 1;
  x = 2;
  x = k;
  u[k & 7] = x;
  x = x + 3;
  w[1].c = touch();
  x = x * 2;
  return x;
}
int main(void)
{
  int k;
  long r = 0;
  for (k = 0; k < 5; k++) r += local_table(k) * 3 + static_table(k) + unused_table(k);
  printf("%ld %d\n", r, calls);
  return 0;
}
