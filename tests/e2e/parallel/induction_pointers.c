#include <stdio.h>
/* Induction variables over pointer formals (p[j] with j += step): each loop gets the two-version
   form that p[2*i] gets, its run-time test over the closed form's range. Each routine is called on
   distinct and on overlapping storage, so both versions run; f4 reads p[m] and stays serial. */
void f1(int n, double *p, double *q) { int i, j = 0; for (i = 0; i < n; i++) { p[j] = q[i]; j += 2; } }
void f2(int n, int k, double *p, double *q) { int i, j = k; for (i = 3; i < n; i += 2) { p[j] = q[i] + 1.0; j += 3; } }
void f3(int n, double *p, double *q) { int i, j = 1; for (i = n - 1; i >= 0; i--) { j += 2; p[j] = q[i] * 2.0; } }
void f4(int n, double *p, const double *q) { int i, j = 0, m = 5; for (i = 0; i < n; i++) { p[j] = q[i] - p[m]; j += 2; m++; } }
void f5(int n, int *p, int *q) { int i, j = 10; for (i = 0; i < n; i++) { p[j] = q[i] + j; j--; } }
static double A[8000], B[8000];
static int IA[4000], IB[4000];
static double sum(const double *x, int n) { double s = 0; int i; for (i = 0; i < n; i++) s += x[i] * ((i % 13) + 1); return s; }
int main(void)
{
  int i;
  long s = 0;
  for (i = 0; i < 8000; i++) { A[i] = i * 0.25; B[i] = 8000 - i; }
  for (i = 0; i < 4000; i++) { IA[i] = i; IB[i] = 3 * i; }
  f1(2000, A, B); f1(300, A + 1, A + 2); f1(300, A + 2, A + 1); f1(0, A, B);
  printf("%g\n", sum(A, 8000));
  f2(2000, 5, A, B); f2(1000, 0, A + 7, A); f2(900, 2, A, A + 1); f2(3, 0, A, B);
  printf("%g\n", sum(A, 8000));
  f3(2000, A, B); f3(500, A, A + 3); f3(500, A + 3, A);
  printf("%g\n", sum(A, 8000));
  f4(1500, A, B); f4(800, A + 1, A); f4(800, A, A + 2);
  printf("%g\n", sum(A, 8000));
  f5(11, IA, IB); f5(11, IA + 1, IA); f5(8, IA, IA + 3);
  for (i = 0; i < 4000; i++) s += (long)IA[i] * (i % 7);
  printf("%ld\n", s);
  return 0;
}
