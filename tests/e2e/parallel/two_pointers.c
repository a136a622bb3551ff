#include <stdio.h>

#define N 1000
static int buffer[2 * N];

/* A loop over two pointer formals: whether they overlap is known only at run time. */
static void shift_add(int *to, const int *from, int n)
{
    int i;
    for (i = 0; i < n; i++)
        to[i] = from[i] + 1;
}

int main(void)
{
    int i;
    long check = 0;
    for (i = 0; i < 2 * N; i++)
        buffer[i] = i % 13;
    shift_add(buffer, buffer + N, N);     /* apart */
    shift_add(buffer + 1, buffer, N);     /* overlapping: each element reads the one just written */
    for (i = 0; i < 2 * N; i++)
        check += (long)buffer[i] * (i % 7 + 1);
    printf("two pointers %ld %d %d\n", check, buffer[1], buffer[N]);
    return 0;
}
