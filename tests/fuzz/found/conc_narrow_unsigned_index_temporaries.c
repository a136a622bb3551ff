/* -kconc: loops over an unsigned short index made DO loops again from their WHILE form; the temporaries the concurrentizer and unrolling made like the index kept its width but not its sign (40000 became -25536 in the trip counts), and a cast of the unrolled limit to the index's type made an empty range's end 65535 (a wrong sum at one processor and at four); such a loop now stays a WHILE */
#include <stdio.h>
unsigned int a[70000];
static unsigned long f(unsigned short lo, unsigned short n)
{
    unsigned short j;
    unsigned long s = 0;
    for (j = lo; j < n; j++)
        a[j] = a[j] + j;
    for (j = lo; j < n; j++)
        s += a[j] * (j & 7u);
    return s + j;
}
int main(void)
{
    printf("%lu\n", f(40000, 40011));
    printf("%lu\n", f(100, 60000));
    printf("%lu\n", f(5, 3));
    return 0;
}
