#include <stdio.h>

/* A variable that hides a typedef the loop's other variables are declared with, and whose last
   value is read after the loop: the loop's microtask takes both as parameters, declared side by
   side, where the variable under its own name would hide the type; it gets a name of its own and
   the loop is concurrent. */
#define N 200003
typedef struct { double x, y; } pt;
static pt P[N];

static double fill(pt *q, int n)
{
    int i;
    double s = 0;
    double pt;
    for (i = 0; i < n; i++) {
        pt = (i % 7) * 0.5;
        q[i].x = i * pt;
        q[i].y = i + pt;
    }
    for (i = 0; i < n; i++)
        s += q[i].x - q[i].y;
    return s + pt;
}

int main(void)
{
    printf("hidden_typedef %g\n", fill(P, N));
    return 0;
}
