#include <stdio.h>

/* Maxima and minima with the locations where they occur, and values kept with ?:. The loops
   marked concurrent must be so in the loop table, those marked serial must not (see
   parallel_programs.sh); every result must be the serial program's, ties included. */

#define N 3000
static int v[N], w[N];
static double d[N];

int main(void)
{
    int i, m, k, j, n;
    double x;
    for (i = 0; i < N; i++) {
        v[i] = (i * 7919) % 211 - 100;  /* many equal values: ties decide the locations */
        w[i] = (i * 31) % 17;
        d[i] = ((i * 7919) % 307) * 0.25 - 30.0;
    }
    /* Maximum, first and last location. */
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) if (v[i] > m) { m = v[i]; k = i; }  /* concurrent */
    printf("max first %d at %d\n", m, k);
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) if (v[i] >= m) { m = v[i]; k = i; }  /* concurrent */
    printf("max last %d at %d\n", m, k);
    /* Minimum, first and last location, the comparison written both ways round. */
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) if (m > v[i]) { m = v[i]; k = i; }  /* concurrent */
    printf("min first %d at %d\n", m, k);
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) if (v[i] <= m) { k = i; m = v[i]; }  /* concurrent */
    printf("min last %d at %d\n", m, k);
    /* Two locations, one of them a value read at the hit. */
    m = -1000; k = -1; j = -1;
    for (i = 0; i < N; i++) if (v[i] > m) { m = v[i]; k = i; j = w[i]; }  /* concurrent */
    printf("max %d at %d with %d\n", m, k, j);
    /* A loop running down: the first hit in its order is the highest index. */
    m = v[N - 1]; k = N - 1;
    for (i = N - 1; i >= 0; i--) if (v[i] > m) { m = v[i]; k = i; }  /* concurrent */
    printf("max down %d at %d\n", m, k);
    /* Doubles. */
    x = d[0]; k = 0;
    for (i = 0; i < N; i++) if (d[i] < x) { x = d[i]; k = i; }  /* concurrent */
    printf("min double %g at %d\n", x, k);
    x = d[0]; k = 0;
    for (i = 0; i < N; i++) if (d[i] >= x) { x = d[i]; k = i; }  /* concurrent */
    printf("max double last %g at %d\n", x, k);
    /* Values with ?:, int and double. */
    m = v[0];
    for (i = 0; i < N; i++) m = v[i] < m ? v[i] : m;  /* concurrent */
    n = v[0];
    for (i = 0; i < N; i++) n = v[i] > n ? v[i] : n;  /* concurrent */
    x = d[0];
    for (i = 0; i < N; i++) x = d[i] > x ? d[i] : x;  /* concurrent */
    printf("conditional %d %d %g\n", m, n, x);
    /* Not reductions: each must keep its result. */
    m = v[0]; k = 0; n = 0;
    for (i = 0; i < N; i++) if (v[i] > m) { m = v[i]; k = i; n = n + 1; }  /* serial: counts the hits */
    printf("counted %d at %d, %d hits\n", m, k, n);
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) if (v[i] > m) { m = v[i]; k = k + i; }  /* serial: k reads itself */
    printf("summed %d %d\n", m, k);
    m = v[0]; k = 0;
    for (i = 1; i < N; i++) if (v[i] > m) { k = m; m = v[i]; }  /* serial: the old value */
    printf("previous %d %d\n", m, k);
    m = v[0]; k = 0;
    for (i = 0; i < N; i++) { if (v[i] > m) { m = v[i]; k = i; } w[i] = k; }  /* serial: k read */
    printf("tracked %d %d %d\n", m, k, w[N / 2]);
    return 0;
}
