/*
 * Small functions with stores that are overwritten or never read, beside accesses that have to
 * stay; main prints their results for 0 to 3.
 */
#include <stdio.h>
volatile int reg = 7;
int g;
static int fill(int *buf, int n)
{
    int i;
    for (i = 0; i < n; i++)
        buf[i] = i * 2;
    return n;
}
static void touch(void) { g = g + 1; }
int two_stores(int a)
{
    int x;
    x = a + 1;
    x = a + 2;
    return x;
}
int before_call(int a)
{
    /* touch reads this value, though g ends as a + 5 either way. */
    g = a;
    touch();
    g = a + 5;
    return g;
}
int logical_if(int a)
{
    int t = 0, u = 3;
    if (a > 1)
        t = a * 3;
    return u;
}
int labelled(int a)
{
    int y = 1;
    if (a > 2)
        goto there;
    y = 4;
there:
    y = 5;
    return y + a;
}
int self(int a)
{
    int x = a;
    x = x;
    /* reg is volatile, so its read and its write must both take place. */
    reg = reg;
    return x;
}
int reads(void)
{
    int dummy;
    dummy = reg;
    return 1;
}
int kept_call(void)
{
    int buf[8], n;
    /* n is not read again, but the call fills buf, so buf[3] is 6. */
    n = fill(buf, 8);
    return buf[3];
}
int in_loop(int n)
{
    int i, s = 0, t;
    for (i = 0; i < n; i++) {
        t = i * 2;
        t = i;
        s = s + t;
    }
    return s;
}
int main(void)
{
    int i;
    for (i = 0; i < 4; i++) {
        printf("%d %d %d %d %d %d %d %d", two_stores(i), before_call(i), logical_if(i), labelled(i), self(i),
               reads(), kept_call(), in_loop(i));
        printf(" %d\n", g);
    }
    return 0;
}
