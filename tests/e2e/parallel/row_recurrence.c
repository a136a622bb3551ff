#include <stdio.h>
/* A recurrence over rows beside independent work in each row, over array parameters, called on
   distinct arrays and on overlapping ones. A synchronized loop keeps its concurrency only for
   the statements directly in its body, so the row loop with a weighted sum inside stays serial
   under any threshold, and the inner sum runs concurrently as a reduction. The same work written
   straight in the row loop's body runs with post/wait under a threshold of 70, in the version
   whose run-time test finds the arrays distinct (the directive holds until the next routine).
   Integer values: every order of the sums gives cc's result. */
#define N 48
#define M 40
static long Bm[N][M], wv[M], av[N], sv[N];
static long pool[3 * N + M];
static long rowpool[N][M];

void weighted_rows(int n, int m, long B[][M], long *w, long *a, long *s)
{
    int i, j;
    long t;
    for (i = 1; i < n; i++) { /* serial */
        t = 0;
        for (j = 0; j < m; j++) /* concurrent */
            t += B[i][j] * w[j];
        s[i] = t;
        a[i] = a[i - 1] / 2 + t;
    }
}

#pragma _LOR cthreshold(70)
void weighted_rows_70(int n, int m, long B[][M], long *w, long *a, long *s)
{
    int i, j;
    long t;
    for (i = 1; i < n; i++) { /* serial */
        t = 0;
        for (j = 0; j < m; j++) /* concurrent */
            t += B[i][j] * w[j];
        s[i] = t;
        a[i] = a[i - 1] / 2 + t;
    }
}

#pragma _LOR cthreshold(70)
void straight_rows_70(int n, long *b, long *a, long *s)
{
    int i;
    long t;
    for (i = 1; i < n; i++) {
        t = b[i] * b[i] + 1;
        t = t * 3 + b[i] % 7;
        t = t / 2 + b[i] * b[i] * b[i] % 11;
        t = (t + 5) % 1000 + t / 3;
        s[i] = t;
        a[i] = a[i - 1] / 2 + t;
    }
}

static void fill(void)
{
    int i, j;
    for (i = 0; i < N; i++)
        for (j = 0; j < M; j++) {
            Bm[i][j] = (i + 3 * j) % 11 - 5;
            rowpool[i][j] = (2 * i + j) % 7 - 3;
        }
    for (j = 0; j < M; j++)
        wv[j] = j % 5 + 1;
    for (i = 0; i < N; i++)
        av[i] = sv[i] = 0;
    for (i = 0; i < 3 * N + M; i++)
        pool[i] = i % 9 - 4;
}

static long checksum(void)
{
    long c = 0;
    int i, j;
    for (i = 0; i < N; i++) {
        c = c * 3 + av[i] + 2 * sv[i];
        for (j = 0; j < M; j++)
            c += rowpool[i][j] * (j + 1);
    }
    for (i = 0; i < 3 * N + M; i++)
        c = c * 5 + pool[i];
    return c;
}

int main(void)
{
    fill();
    weighted_rows(N, M, Bm, wv, av, sv);
    printf("distinct %ld\n", checksum());
    weighted_rows_70(N, M, Bm, wv, av, sv);
    printf("distinct, 70 %ld\n", checksum());
    /* s one behind a: each row's sum replaces the previous row's value before it is read. */
    weighted_rows_70(N - 1, M, Bm, wv, av + 1, av);
    printf("s behind a %ld\n", checksum());
    /* a inside w: later rows' sums read the recurrence's earlier values. */
    weighted_rows(N, M, Bm, pool, pool + 5, pool + M + N);
    weighted_rows_70(N, M, Bm, pool + N, pool + N + 3, pool);
    printf("a inside w %ld\n", checksum());
    /* s is row 2: the sums of rows 1 and 2 are read back as row 2. */
    weighted_rows_70(M, M, rowpool, wv, av, &rowpool[2][0]);
    printf("s inside B %ld\n", checksum());
    straight_rows_70(N, pool + 2 * N, av, sv);
    printf("straight, distinct %ld\n", checksum());
    straight_rows_70(N, pool, pool + 1, pool + 2);
    straight_rows_70(N, pool + 4, pool + 6, pool + 6);
    printf("straight, overlapping %ld\n", checksum());
    return 0;
}
