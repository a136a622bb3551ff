/* -kfuse without -kconc: two WHILE loops become DO loops, DO i = i, n - 1, the second starting where the first left i (no trip); fusion took their bounds for the same and ran the second body on every trip of the first */
/* lorc flags: -kfuse */
#include <stdio.h>
unsigned int a[64], b[64];
static void two(int n)
{
    int i = 0;
    while (i < n) { a[i] = (unsigned int) i * 3u; i++; }
    while (i < n) { b[i] = a[i] + 1u; i++; }
    i = 5;
    while (i < n) { b[i] += 2u; i++; }
}
int main(void)
{
    unsigned long h = 0;
    int i;
    two(40);
    for (i = 0; i < 64; i++) h = h * 31 + a[i] + b[i] * 7u;
    printf("%lu\n", h);
    return 0;
}
