/* Folds repeated array sums into one value capped at 100; a separate helper doubles an int. */
int total(int *a, int n)
{
    int s = 0;
    int i, j;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++)
            s = s + a[j];
# 40 "body.h"
        s = s - i;
# 10 "loops.c"
    }
    /* A sum of 101 leaves as 98. */
    while (s > 100)
        s = s - 3;
    return s;
}

int twice(int x)
{
    return x * 2;
}
