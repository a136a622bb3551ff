#include <stdio.h>

#define N 500
static double row[N];

/* A loop that may become a region, in a function called from a loop. */
static double scale_and_sum(double factor)
{
    int i;
    double s = 0.0;
    for (i = 0; i < N; i++)
        row[i] = row[i] * factor + i;
    for (i = 0; i < N; i++)
        s += row[i];
    return s;
}

int main(void)
{
    int k;
    double total = 0.0;
    for (k = 0; k < N; k++)
        row[k] = k % 9;
    for (k = 1; k <= 8; k++)
        total += scale_and_sum(0.5);
    printf("called %.4f\n", total);
    return 0;
}
