/* Unsigned do-while loops the loop-exit conversion makes DO loops of, with bounds across the sign
   bit (gcc's pr78241 under -kconc): the test whether such a loop runs and its trip count were
   taken as signed (from 0xffffffff up to 100000 it forked over 100,000 trips in the concurrent
   version), and a loop tested at its bottom lost its first trip when its start was past its limit
   (under the default options). */
#include <stdio.h>

static unsigned up_to_15(unsigned x)
{
    do x++; while (x <= 15);
    return x;
}

static unsigned up_to(unsigned x, unsigned last)
{
    do x++; while (x <= last);
    return x;
}

static unsigned sum_to(unsigned x, unsigned last)
{
    unsigned s = 0;
    do {
        s += x & 7;
        x++;
    } while (x <= last);
    return s + x;
}

static unsigned down_to(unsigned x, unsigned first)
{
    unsigned s = 0;
    do {
        s += (x ^ 5) & 15;
        x--;
    } while (x >= first);
    return s * 3 + x;
}

int main(void)
{
    static const unsigned starts[] = { 0u, 3u, 15u, 16u, 0x7ffffff0u, 0x80000000u, 0xfffffff0u, 0xfffffffeu };
    unsigned i;
    for (i = 0; i < sizeof starts / sizeof starts[0]; i++) {
        unsigned x = starts[i];
        printf("%u %u %u %u %u %u\n", up_to_15(x), up_to(x, 100000u), sum_to(x, x < 200u ? 100u : x + 3u), sum_to(x, x + 40u),
               down_to(x, x - 5u), down_to(x, x - 30u));
    }
    return 0;
}
