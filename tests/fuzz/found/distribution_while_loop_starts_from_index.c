/* default options (gcc vectorizer test bb-slp-42, by hand): loop distribution split a WHILE loop become DO loop, DO i = i, n - 1, into a loop per statement; each started from i, which the first left at n, so the loop of the inner nest ran no trip (uninitialised elements, an abort); a C99 for loop that declares its index converts the same way */
#include <stdio.h>
unsigned int a[8][64], b[8], c[8];
static void init(int n)
{
    int i = 0, j;
    while (i < n) {
        b[i] = 20u * (unsigned int) i;
        for (j = 0; j < 64; j++) a[i][j] = (unsigned int) (i * 64 + j);
        i++;
    }
}
static void init2(int n)
{
    for (int i = 0; i < n; i++) {
        c[i] = 7u * (unsigned int) i;
        for (int j = 0; j < 64; j++) a[i][j] += c[i];
    }
}
int main(void)
{
    unsigned long h = 0;
    int i, j;
    init(8);
    init2(8);
    for (i = 0; i < 8; i++) {
        h = h * 31 + b[i] + c[i];
        for (j = 0; j < 64; j++) h = h * 31 + a[i][j];
    }
    printf("%lu\n", h);
    return 0;
}
