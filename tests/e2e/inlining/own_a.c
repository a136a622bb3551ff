/* A file with a static cmp of its own, and a routine that uses it. */
static int cmp(int x, int y) { return x < y ? -1 : x > y; }
int count_less(const int *v, int n, int k) {
  int i, j, c = 0;
  for (i = 0; i < n; i++)
    for (j = 0; j <= i; j++)
      if (cmp(v[i], k + j) < 0) c++;
  return c;
}
