/* A local structure whose members each iteration writes before it reads, over a loop whose trip
   count is not constant (so its members get no array temporaries): the structure itself is local
   to the loop and the loop concurrent. A member read before it is written, or a structure read
   after the loop, keeps its loop serial. The structure holds no pointer, so its member stores
   reach no other variable's storage. */
#include <stdio.h>

struct pt { double x, y; };
#define N 3000
static double a[N], b[N], c[N], d[N];

static void spread(int n)
{
    int i;
    struct pt s;
    for (i = 0; i < n; i++) {
        s.x = a[i];
        s.y = b[i] * 0.5;
        c[i] = s.x * s.y + s.x;
    }
}

/* s.y carries from one iteration to the next. */
static void carried(int n)
{
    int i;
    struct pt s;
    s.y = 1.0;
    for (i = 0; i < n; i++) {
        s.x = a[i];
        d[i] = s.x + s.y;
        s.y = b[i];
    }
}

/* The last iteration's s is read after the loop. */
static double after(int n)
{
    int i;
    struct pt s;
    s.x = 0.0;
    s.y = 0.0;
    for (i = 0; i < n; i++) {
        s.x = a[i] + 1.0;
        s.y = s.x * b[i];
        c[i] = c[i] + s.y;
    }
    return s.x + s.y;
}

/* A structure that holds a pointer: what it points at may be any array, so the store to d[i]
   may reach the next iteration's r.p[i - 1]. */
struct ref { double *p; double v; };
static void through(int n)
{
    int i;
    struct ref r;
    r.p = d;
    for (i = 1; i < n; i++) {
        r.v = r.p[i - 1];
        d[i] = r.v * 0.5 + 1.0;
    }
}

int main(void)
{
    int i;
    double t = 0.0, last;
    for (i = 0; i < N; i++) {
        a[i] = i % 11;
        b[i] = (i % 5) * 0.25;
    }
    spread(N);
    carried(N);
    last = after(N);
    through(N);
    for (i = 0; i < N; i++)
        t = t * 0.5 + c[i] + d[i];
    printf("structures %.6f %.6f %.6f\n", t, c[N - 1], last);
    return 0;
}
