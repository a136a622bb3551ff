/* Default options: rows reached through pointer members of structures (r[i].p[j], a->rows[i][j]) were compared subscript by subscript as if two rows never met: memory management interchanged a column recurrence and -kconc ran row updates concurrently over rows that overlap or repeat */
#include <stdio.h>
struct row { int n; double *p; };
struct mat { double *rows[40]; };
void upd(struct row *r, int n, int m)
{
    int i, j;
    for (j = 0; j < m; j++)
        for (i = 1; i < n; i++)
            r[i].p[j] = r[i].p[j] * 3.0 + r[i - 1].p[j];
}
void upd2(struct mat *a, int n, int m)
{
    int i, j;
    for (i = 1; i < n; i++)
        for (j = 0; j < m; j++)
            a->rows[i][j] = a->rows[i][j] * 0.5 + a->rows[i - 1][j];
}
void own(struct mat *a, int n, int m)
{
    int i, j;
    for (j = 0; j < m; j++)
        for (i = 0; i < n; i++)
            a->rows[i][j] = a->rows[i][j] * 3.0 + (double) j;
}
int main(void)
{
    static double d[800];
    static struct row r[40];
    static struct mat mt;
    int i, layout;
    unsigned long h = 0;
    for (layout = 0; layout < 3; layout++) {
        for (i = 0; i < 800; i++) d[i] = i % 5;
        for (i = 0; i < 40; i++) {
            r[i].p = d + (layout == 0 ? 16 * i : layout == 1 ? i : 2 * (i % 3));
            mt.rows[i] = d + 400 + (layout == 0 ? 8 * i : layout == 1 ? i : 3 * (i % 2));
        }
        upd(r, 40, 12);
        upd2(&mt, 40, 8);
        own(&mt, 40, 8);
        for (i = 0; i < 800; i++) h = h * 31 + (unsigned long) d[i];
        printf("%d %lu\n", layout, h);
    }
    return 0;
}
