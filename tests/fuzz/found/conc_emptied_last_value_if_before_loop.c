/* -kconc: last values deleted the guarded final value of an inner loop's index (a logical IF in front of the next inner loop) and removed the emptied IF with both of its edges, so the next loop lost its entry and the whole outer loop was deleted as unreachable. */
#include <stdio.h>
static int c[12][13];
static int b[12];
static int sweep(void)
{
    int i, j, t = 0, n = 6;
    for (i = 0; i < n; i++) {
        for (j = 0; j < i; j++)
            t += c[i][j];
        for (j = 0; j < n; j++)
            c[i][j] = i + j;
        for (j = 0; j < 1; j++)
            b[i] += j;
    }
    return t;
}
int main(void)
{
    printf("%d\n", sweep());
    printf("%d\n", sweep());
    return 0;
}
