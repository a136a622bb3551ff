#include <stdio.h>

/* A loop over a structure whose type is declared inside the routine stays serial (its microtask,
   a routine of its own, could not name the type) and the listing says why; the same loop over a
   structure of a file-scope type beside it is concurrent. */
#define N 200003
struct outer { double v[N]; };
static struct outer g;

int main(void)
{
    struct inner { double v[N]; } s;
    int i;
    double t = 0;
    for (i = 0; i < N; i++)
        s.v[i] = (i % 17) * 0.25;
    for (i = 0; i < N; i++)
        g.v[i] = s.v[i] * 3 + 1;
    for (i = 0; i < N; i++)
        t += g.v[i];
    printf("routine_types %g\n", t);
    return 0;
}
