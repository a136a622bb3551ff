/* A descending loop over an unsigned index made concurrent: the last processor's chunk ends below
   0, which in the index's type wrapped to its largest value, so that processor ran no trip (sums
   short by its share at 3 and 4 processors). Such a loop now runs serially; ascending ones too
   (their chunks wrap at the type's largest value). */
#include <stdio.h>

#define N 30000
double a[N];

static double down(unsigned k, unsigned n)
{
    unsigned i;
    double s = 0;
    for (i = k; i > n; i--)
        s += a[i % N] + 2;
    return s;
}

static double up(unsigned k, unsigned n)
{
    unsigned i;
    double s = 0;
    for (i = k; i < n; i++)
        s += a[i % N] * 0.5;
    return s;
}

int main(void)
{
    unsigned i;
    for (i = 0; i < N; i++)
        a[i] = (double) (i % 17);
    printf("%g %g %g %g\n", down(N - 3, 0), down(N - 2, 0), down(25001, 7), down(3, 5));
    printf("%g %g\n", up(0, N), up(0xfffffff0u, 0xfffffff8u));
    return 0;
}
