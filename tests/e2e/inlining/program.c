/*
 * Calls small routines from loops and sums their results in t, printed with the side effects they
 * leave behind. bump and note change acc through its address, and bump also counts its calls in
 * g_count. The exit status is the low three bits of t.
 */
#include <stdio.h>
struct pt { int x, y; };
extern int g_count;
int leaf(int a); void bump(int *p, int by); int classify(int v); int sum_to(int n);
int manhattan(struct pt *a, struct pt b); int fact(int n); int counter(void); int twice(int a);
void fill(int *v, int n, int k); int first_neg(int *v, int n); int safe_div(int *p, int d); int note(int *p); int deref(int *p); int grid(int n);
int distance(int a, int b); int distance_sq(int a, int b); int distance_max(int a, int b);
int g_count = 0;
int main(void) {
  int i, j, t = 0, acc = 0, v[20], *none = 0;
  struct pt p = {3, -4}, q;
  for (i = 0; i < 4; i++)
    for (j = 0; j < 5; j++) {
      t += leaf(i + j);
      bump(&acc, classify(i * 40 - j * 7));
      q.x = j; q.y = i;
      t += manhattan(&p, q);
      /* The loops of grid land inside these two. */
      t += grid(i + j);
      t += distance(i, j) * 100 + distance_sq(i, j) * 10 + distance_max(i, j);
      t += fact(j) + (j > 2 && safe_div(none, j) == 0);
      t += (j > 2 && note(&acc)) + (i > 2 ? note(&acc) : 0);
      /* Under && and ?: the call of a null pointer's dereference must stay conditional. */
      t += (none != 0 && deref(none) > 0) + (none ? deref(none) : j);
    }
  for (i = 0; i < 6; i++) {
    t += sum_to(i) + twice(i);
    fill(v, 20, i + 1);
    /* fill has just stored only values of zero or more, so the 20-element search stops at 7 + i
       and the 5-element one returns -1. */
    v[7 + i] = -1;
    t += first_neg(v, 20) + first_neg(v, 5) + safe_div(&v[3], i);
  }
  /* Two statements fix the order of the calls: i gets 1, j gets 2. */
  i = counter();
  j = counter();
  printf("%d %d %d %d %d\n", t, acc, g_count, i, j);
  return t & 7;
}
