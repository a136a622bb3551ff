/*
 * Runs ten steps of a three-point stencil with fixed end cells, then prints a weighted checksum, a
 * middle cell and the step counter left by the loop.
 */
#include <stdio.h>

#define N 1000
#define STEPS 10
static double u[N + 2], v[N + 2];

int main(void)
{
    int i, t;
    long check = 0;
    for (i = 0; i < N + 2; i++)
        u[i] = (i * 37) % 101;
    for (t = 0; t < STEPS; t++) {
        for (i = 1; i <= N; i++)
            v[i] = (u[i - 1] + 2.0 * u[i] + u[i + 1]) / 4.0;
        /* This loop must wait until v is complete, since v[i + 1] still needs the old u[i]. */
        for (i = 1; i <= N; i++)
            u[i] = v[i] + 0.5 * (v[i] - u[i]);
    }
    for (i = 0; i < N + 2; i++)
        check += (long)(u[i] * 1000.0) * (i % 7 + 1);
    printf("time stencil %ld %.6f t=%d\n", check, u[N / 2], t);
    return 0;
}
