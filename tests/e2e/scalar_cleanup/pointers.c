/*
 * Reads local arrays and a structure through pointers, one of them redirected between reads; main
 * sums the results for indices 0 to 3.
 */
#include <stdio.h>
struct S { int m; int k; };
int sub(int i)
{
    int a[8], k, *p;
    p = a;
    for (k = 0; k < 8; k++)
        p[k] = k * 3;
    return p[i];
}
int member(void)
{
    struct S s;
    int *p;
    s.m = 5;
    s.k = 1;
    p = &s.m;
    return *p + s.k;
}
int twice(int i)
{
    int a[8], k, *p;
    p = a;
    for (k = 0; k < 8; k++)
        p[k] = k + 1;
    p = a;
    return p[i];
}
int two(int i)
{
    int a[8], b[8], k, *p;
    for (k = 0; k < 8; k++) {
        a[k] = k;
        b[k] = -k;
    }
    p = a;
    /* This read goes through a, the next through b, so the result is i + -i = 0. */
    k = p[i];
    p = b;
    return k + p[i];
}
int taken(int i)
{
    int a[8], k, *p, **q;
    for (k = 0; k < 8; k++)
        a[k] = 2 * k;
    p = a;
    q = &p;
    return (*q)[i];
}
int formal(int *q, int i)
{
    int v, tmp[4] = {9, 8, 7, 6};
    v = q[0];
    /* Only the parameter moves; v keeps the caller's q[0], so formal(u, 2) gives 1 + 7 = 8. */
    q = tmp;
    return v + q[i];
}
int main(void)
{
    int i, x = 0, u[4] = {1, 2, 3, 4};
    for (i = 0; i < 4; i++)
        x += sub(i) + member() + twice(i) + two(i) + taken(i) + formal(u, i);
    printf("%d\n", x);
    return 0;
}
