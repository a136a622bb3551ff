/* Default options: rows of a double ** were compared subscript by subscript as if they were the rows of a two-dimensional array, so two rows were taken never to meet: memory management interchanged a column recurrence over rows that overlap (a[i][j] against a[i-1][j] with rows 2 elements apart) and -kconc ran a row update's j loop concurrently over rows that overlap; a pointer member and another member were taken apart by their offsets */
#include <stdio.h>

struct two {
    double *p;
    double *q;
    int n;
};

void columns(double **a, int n, int c)
{
    int i, j;
    for (j = 0; j < c; j++)
        for (i = 1; i < n; i++)
            a[i][j] = a[i][j] + a[i - 1][j];
}

void rows(double **a, int n, int c)
{
    int i, j;
    for (i = 1; i < n; i++)
        for (j = 0; j < c; j++)
            a[i][j] = a[i][j] * 0.5 + a[i - 1][j];
}

void shift(struct two *s)
{
    int i;
    for (i = 1; i < s->n; i++)
        s->p[i] = s->q[i - 1] * 0.5 + 1.0;
}

int main(void)
{
    static double d[800];
    double *r[40];
    struct two s;
    int i, layout;
    unsigned long h = 0;
    for (layout = 0; layout < 3; layout++) {
        for (i = 0; i < 800; i++)
            d[i] = i % 7;
        /* distinct rows, rows 2 elements apart, the same row twice in turn */
        for (i = 0; i < 40; i++)
            r[i] = layout == 0 ? d + 20 * i : layout == 1 ? d + 2 * i : d + 20 * (i % 2);
        columns(r, 40, 8);
        rows(r, 40, 20);
        s.p = d + 400 + layout;
        s.q = d + 400;
        s.n = 300;
        shift(&s);
        for (i = 0; i < 800; i++)
            h = h * 31 + (unsigned long) d[i];
        printf("%d %lu\n", layout, h);
    }
    return 0;
}
