/* Subscripts through pointers to arrays of unknown bound, (*p)[i], as gcc's torture test
   pr50067-4 writes them through casts: the element of p is an incomplete type, so the printed C
   must dereference p where the kernel reads p[0][i]. Loops the kernel unrolls. */
#include <stdio.h>

int a[12];
int (*pa)[] = (int (*)[]) &a;
short h[17] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

static int sum(int (*p)[], int n)
{
    int i, s = 0;
    for (i = 0; i < n; i++)
        s += (*p)[i] * (i + 1);
    return s;
}

int main(void)
{
    int i, s = 0;
    int *first = *pa;
    for (i = 0; i < 12; i++)
        (*pa)[i] = 3 * i - 7;
    for (i = 0; i < 12; i++)
        s += (*(int (*)[]) &a[0])[i];
    /* overlapping byte copy through two casts, one element apart */
    for (i = 0; i < 30; ++i)
        (*((char (*)[]) &h[1]))[i] = (*((char (*)[]) &h[0]))[i + 1];
    printf("%d %d %d\n", s, sum(pa, 12), first[5]);
    for (i = 0; i < 17; i++)
        printf("%d ", h[i]);
    printf("\n");
    return 0;
}
