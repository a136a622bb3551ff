#include <stdio.h>

static int table[10] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};

/* A goto out of an inner loop leaves the outer loop too: the outer index after the jump is the
   one the jump left, not the value the loop would end with. */
static int first_row(int want)
{
    int i;
    int *p;
    for (i = 0; i < 10; i++)
        for (p = &table[0]; p != &table[9]; p++)
            if (*p == want + i)
                goto found;
    return -1;
found:
    return i;
}

int main(void)
{
    int w;
    for (w = 0; w < 12; w++)
        printf("%d ", first_row(w));
    printf("\n");
    return 0;
}
