/* A structure taken from a variable argument list initialises a local whole: the kernel read
   __builtin_va_arg (ap, struct S) with the builtin's declared result type and set the first member
   to it (gcc's pr45652; gcc refused the printed C). */
#include <stdio.h>
#include <stdarg.h>
struct S { double i[2]; };
struct T { int a; int b; };
struct W { struct T t; int c; };
static struct S mk(double x) { struct S s; s.i[0] = x; s.i[1] = x + 1; return s; }
static double va(int n, ...)
{
    va_list ap;
    double r = 0;
    int k;
    va_start(ap, n);
    for (k = 0; k < n; k++) {
        struct S t = va_arg(ap, struct S);
        r += t.i[0] * 10 + t.i[1];
    }
    va_end(ap);
    return r;
}
static int vt(int n, ...)
{
    va_list ap;
    int r = 0, k;
    va_start(ap, n);
    for (k = 0; k < n; k++) {
        struct T t = va_arg(ap, struct T);
        r += t.a * 10 + t.b;
    }
    va_end(ap);
    return r;
}
int main(void)
{
    struct S a = mk(2.0);
    struct S b = a;
    struct T t1 = { 3, 4 };
    struct W w = { t1, 5 };
    struct T t2 = w.t;
    printf("%g %g %g %g\n", a.i[0], a.i[1], b.i[0], b.i[1]);
    printf("%g %d %d %d %d\n", va(2, a, b), vt(2, t1, t2), w.t.a, w.c, t2.b);
    return 0;
}
