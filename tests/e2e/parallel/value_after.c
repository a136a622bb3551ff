#include <stdio.h>

#define N 1000
static int a[N];

/* The loop's index and a last value written in the loop are read after it. */
int main(void)
{
    int i, last = 0;
    for (i = 0; i < N; i += 3) {
        last = i * 2 + 1;
        a[i] = last;
    }
    printf("after %d %d %d\n", i, last, a[999]);
    return 0;
}
