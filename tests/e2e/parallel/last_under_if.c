#include <stdio.h>

#define N 1000
static int a[N];

/* A scalar assigned only under an IF and read after the loop: its value is the one of the last
   iteration that assigned it, on any number of processors. */
int main(void)
{
    int i, t = -1, u = -1;
    for (i = 0; i < N; i++)
        a[i] = (i * 37) % 101;
    for (i = 0; i < N; i++) {
        if (a[i] > 90)
            t = a[i] + i;
        if (a[i] > 200)
            u = i;
    }
    printf("last %d %d\n", t, u);
    return 0;
}
