#include <stdio.h>

#define N 1000
static long a[N];

/* Each iteration reads what the previous one wrote: this loop must stay serial. */
int main(void)
{
    int i;
    a[0] = 1;
    for (i = 1; i < N; i++)
        a[i] = (a[i - 1] * 3 + i) % 1000003;
    printf("carried %ld %ld\n", a[N / 2], a[N - 1]);
    return 0;
}
