/* Default options: loads the program never makes were moved in front of their loops: a constant index past an array in a loop that runs no trip, a division by 0 (an inlined formal) before a call that does not return, a load through a null pointer on the right of &&, and element loads under an IF that never holds (invariant-IF floating without a trip test, scalar replacement's invariant load) */
#include <stdio.h>
#include <stdlib.h>
int b[2], n, k = 1 << 30, *p;
static int inverse(int i) { return 1 / i; }
static void leave(int i) { exit(i); }
static int zero_trips(void)
{
    int s = 0;
    for (; n; n--)
        if (b[100000]) s++;
    return s;
}
static int after_exit(void)
{
    int s = 0;
    while (1) {
        leave(s);
        s += inverse(0);
    }
}
static int short_circuit(int m)
{
    int i, s = 0;
    for (i = 0; i < m; i++) {
        if (i > 5 && p[1] > 0) s += 1;
        s += i;
    }
    return s;
}
static int invariant_if(int m)
{
    int i, s = 0;
    for (i = 0; i < m; i++) {
        if (b[k] > 0) s += i;
        else s += 2 * i;
    }
    return s;
}
static int under_if(int m)
{
    int i, s = 0;
    for (i = 0; i < m; i++) {
        if (i > 5) s += p[1];
        s += i < 9 ? i : p[2];
    }
    return s;
}
int main(void)
{
    printf("%d %d %d %d\n", zero_trips(), short_circuit(3), invariant_if(n), under_if(3));
    fflush(stdout);
    return after_exit();
}
