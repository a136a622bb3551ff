/* default options (libdecnumber's decMultiplyOp, by hand): the outer loop's test reads count, which only the inner loop steps; the loop-exit conversion took that step for the outer loop's own, made the outer loop a DO stepping count by -3 a trip, and the outer loop ran too many trips and wrote past the buffer */
#include <stdio.h>
static unsigned int out[64];
static unsigned short in[64];
static int chunk(int n)
{
    int count, p;
    unsigned int *lip = out;
    const unsigned short *cup = in;
    for (count = n; count > 0; lip++)
        for (p = 0, *lip = 0; p < 9 && count > 0; p += 3, cup++, count -= 3)
            *lip += *cup * 10u;
    return (int) (lip - out);
}
int main(void)
{
    int i, n;
    for (i = 0; i < 64; i++) in[i] = (unsigned short) (i + 1);
    for (n = 0; n < 40; n += 7) {
        int c = chunk(n);
        printf("%d %d %u\n", n, c, out[0] + out[1]);
    }
    return 0;
}
