/*
 * Sums one array by moving pointer and again by index, so both totals must agree.
 */
#include <stdio.h>

#define N 6000
static int a[N];

int main(void)
{
    int i, s = 0, t = 0;
    int *p = a;
    for (i = 0; i < N; i++)
        a[i] = i % 29 - 14;
    for (i = 0; i < N; i++) {
        s = s + *p;
        p++;
    }
    for (i = 0; i < N; i++)
        t = t + a[i];
    /* p has advanced N elements, so the difference is 6000. */
    printf("walk %d %d %d\n", s, t, (int)(p - a));
    return 0;
}
