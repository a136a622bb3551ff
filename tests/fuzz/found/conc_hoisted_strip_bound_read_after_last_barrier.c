/* -kconc: a region hoisted over a strip loop and then over the loop around it: the strip loop's bound is shared and every processor reads it at the loop's last test; with no barrier after the loop, the next iteration's one-processor section assigned it while others still tested it, and they ran different numbers of barriers (a hang) */
#include <stdio.h>
#define N 300
double A[N][N];
double C[N][N];
int main(void)
{
    int i, j, k, s, e, w, t;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            A[i][j] = (double)((i * 7 + j * 3) % 5);
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            C[i][j] = 0.0;
    s = 0;
    w = 100;
    for (t = 1; t <= N; t += 200) {
        e = s + w - 1;
        for (i = 0; i < N; i++)
            for (k = s; k <= e; k++)
                for (j = 0; j < N; j++)
                    C[i][j] += 3.0 * A[i][k] * A[j][k];
        s = e + 1;
        w = 200;
    }
    printf("%f %f %f\n", C[1][1], C[3][5], C[N-1][N-2]);
    return 0;
}
