/* Small routines that the callers inline: values and none, several RETURNs, loops, structs and
   pointers, recursion, a static, and a routine that calls another. */
struct pt { int x, y; };
extern int g_count;
int leaf(int a) { return a * 3 + 1; }
void bump(int *p, int by) { *p += by; g_count++; }
int classify(int v) {
  if (v < 0) return -1;
  if (v == 0) return 0;
  if (v > 100) return 2;
  return 1;
}
int sum_to(int n) {
  int i, s = 0;
  for (i = 1; i <= n; i++) s += i;
  return s;
}
int manhattan(struct pt *a, struct pt b) {
  int dx = a->x - b.x, dy = a->y - b.y;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  return dx + dy;
}
int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }
int counter(void) { static int c = 0; c++; return c; }
int twice(int a) { return leaf(a) + leaf(a + 1); }
void fill(int *v, int n, int k) { int i; for (i = 0; i < n; i++) v[i] = i * k; }
int first_neg(int *v, int n) { int i; for (i = 0; i < n; i++) if (v[i] < 0) return i; return -1; }
int safe_div(int *p, int d) { return p != 0 && d != 0 ? *p / d : 0; }
int note(int *p) { *p += 100; return 1; }
int deref(int *p) { return *p; }
int grid(int n) {
  int gx, gy, area = 0;
  for (gx = 0; gx < n; gx++)
    for (gy = 0; gy <= gx; gy++) area += gx * gy + 1;
  return area;
}
/* Three names that share their first 8 characters: a library's records keep only those. */
int distance(int a, int b) { return a > b ? a - b : b - a; }
int distance_sq(int a, int b) { return (a - b) * (a - b); }
int distance_max(int a, int b) { return a > b ? a : b; }
