#include <stdio.h>

#define N 400
static long a[N], b[N + 1];

/* s is private to each iteration of j and a sum over k inside it; b carries from j to j + 1. */
int main(void)
{
    int j, k;
    long s;
    for (k = 0; k < N; k++)
        a[k] = k % 11 - 5;
    b[0] = 1;
    for (j = 0; j < N; j++) {
        s = 0;
        for (k = 0; k < j; k++)
            s += a[k];
        b[j + 1] = (b[j] + s) % 100003;
    }
    printf("private sum %ld %ld\n", b[N / 2], b[N]);
    return 0;
}
