/* a #pragma scop before a loop nest kept it serial and not unrolled, and the #pragma endscop before the closing brace was printed among the declarations; a pragma of another tool changes nothing but its own line, here also one between two statements of a loop body */
#include <stdio.h>
static double C[100][100], A[100][100];
void f(int n)
{
  int i, j;
#pragma scop
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++)
      C[i][j] = C[i][j] * 2.0 + A[i][j];
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      A[i][j] = A[i][j] * 2.0;
#pragma mark_between
      C[i][j] = C[i][j] - A[i][j] * 0.25;
    }
#pragma endscop
}
int main(void)
{
  int i, j;
  double s = 0;
  for (i = 0; i < 100; i++)
    for (j = 0; j < 100; j++) {
      C[i][j] = i - j;
      A[i][j] = i * j % 7;
    }
  f(100);
  f(37);
  f(1);
  for (i = 0; i < 100; i++)
    for (j = 0; j < 100; j++) s += C[i][j] + A[i][j];
  printf("%g %d\n", s, (int)C[3][4]);
  return 0;
}
