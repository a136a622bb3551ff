/* The three kernels of the parallel path, serial: matrix multiply, a two-array stencil and a dot
   product. Built with cc -O2 as the serial reference of lmp_bench.sh; kernels_lowered.c is the
   same source as the lowering prints it, calling liblmp. Prints each kernel's seconds and a
   checksum. */
#include <stdio.h>
#include <time.h>

#define MN 1100
#define SN 2000000
#define STEPS 350
#define DN 4000000
#define DREPEAT 250

static double a[MN][MN], b[MN][MN], c[MN][MN];
static double u[SN + 2], v[SN + 2];
static double x[DN], y[DN];

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(void)
{
    int i, j, k, t, r;
    double start, s, dot = 0.0, check = 0.0;
    for (i = 0; i < MN; i++)
        for (j = 0; j < MN; j++) {
            a[i][j] = (i * 7 + j * 3) % 11 - 5;
            b[i][j] = (i * 5 + j * 2) % 13 - 6;
        }
    for (i = 0; i < SN + 2; i++)
        u[i] = (i * 37) % 101;
    for (i = 0; i < DN; i++) {
        x[i] = i % 17 - 8;
        y[i] = (i * 3) % 23 - 11;
    }

    start = now();
    for (i = 0; i < MN; i++)
        for (j = 0; j < MN; j++) {
            s = 0.0;
            for (k = 0; k < MN; k++)
                s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
    printf("matmul %.3f s", now() - start);
    for (i = 0; i < MN; i++)
        check += c[i][(i * 3) % MN];
    printf(" check %.1f\n", check);

    start = now();
    for (t = 0; t < STEPS; t++) {
        for (i = 1; i <= SN; i++)
            v[i] = (u[i - 1] + 2.0 * u[i] + u[i + 1]) * 0.25;
        for (i = 1; i <= SN; i++)
            u[i] = (v[i - 1] + 2.0 * v[i] + v[i + 1]) * 0.25;
    }
    printf("stencil %.3f s check %.6f\n", now() - start, u[SN / 2] + u[17]);

    start = now();
    for (r = 0; r < DREPEAT; r++)
        for (i = 0; i < DN; i++)
            dot += x[i] * y[i];
    printf("dot %.3f s check %.1f\n", now() - start, dot);
    return 0;
}
