/* -kconc, every loop forking: rows reached through casts of the elements of a void ** (((double *) a[i])[j]) were compared by their column alone, so the column loop outside ran concurrently over rows one element apart, which meet in different columns */
/* lorc flags: -kminconcurrent=1 */
#include <stdio.h>

void casts(void **a, int n, int m)
{
    int i, j;
    for (j = 0; j < m; j++)
        for (i = 0; i < n; i++)
            ((double *) a[i])[j] = ((double *) a[i])[j] * 3.0 + (double) j;
}

int main(void)
{
    static double d[400];
    void *v[40];
    int i, layout;
    unsigned long h = 0;
    for (layout = 0; layout < 2; layout++) {
        for (i = 0; i < 400; i++)
            d[i] = i % 5;
        /* rows of their own, rows one element apart */
        for (i = 0; i < 40; i++)
            v[i] = d + (layout ? i : 8 * i);
        casts(v, 40, 8);
        for (i = 0; i < 400; i++)
            h = h * 31 + (unsigned long) d[i];
        printf("%d %lu\n", layout, h);
    }
    return 0;
}
