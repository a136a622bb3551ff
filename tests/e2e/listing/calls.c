/* Sums values through mutual recursion, which ends because step hands solve a smaller argument. */
void report(int v);
int step(int n);
int solve(int n)
{
  int i, s;
  s = 0;
  for (i = 0; i < n; i++)
    s = s + step(i);
  return s;
}
int step(int n)
{
  if (n > 3)
    return solve(n - 1);
  return n;
}
int main(void)
{
  int i, j, t;
  t = 0;
  for (i = 0; i < 4; i++)
    for (j = 0; j < 4; j++)
      t = t + solve(j);
  /* t is 16 here: four passes of 0 + 0 + 1 + 3. */
  t = t + step(2);
  report(t);
  return 0;
}
void report(int v)
{
  v = v + 1;
}
