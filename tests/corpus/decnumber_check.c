/* A check of libdecnumber (decimal arithmetic over digit arrays): a fixed series of operations at
   60 digits, each result's text folded into a checksum, some of them printed. Built through the
   kernel and by the host compiler alone, the two must print the same. */
#include <stdio.h>
#define DECNUMDIGITS 60
#include "decNumber.h"

static unsigned long sum;

static void fold(const char *s)
{
    while (*s) sum = sum * 131 + (unsigned char) *s++;
}

int main(void)
{
    decContext set;
    decNumber a, b, c;
    char text[DECNUMDIGITS + 14], x[64], y[64];
    int i, op;
    decContextDefault(&set, DEC_INIT_BASE);
    set.traps = 0;
    set.digits = DECNUMDIGITS;
    for (i = 1; i < 300; i++) {
        sprintf(x, "%d.%03d", i * 7919 % 100003, i % 997);
        sprintf(y, "-%d.%dE%d", i * 104729 % 1000003, i % 13, i % 7 - 3);
        decNumberFromString(&a, x, &set);
        decNumberFromString(&b, y, &set);
        for (op = 0; op < 10; op++) {
            switch (op) {
            case 0: decNumberAdd(&c, &a, &b, &set); break;
            case 1: decNumberSubtract(&c, &b, &a, &set); break;
            case 2: decNumberMultiply(&c, &a, &b, &set); break;
            case 3: decNumberDivide(&c, &a, &b, &set); break;
            case 4: decNumberSquareRoot(&c, &a, &set); break;
            case 5: decNumberLn(&c, &a, &set); break;
            case 6: decNumberExp(&c, &b, &set); break;
            case 7: decNumberLog10(&c, &a, &set); break;
            case 8: decNumberRemainder(&c, &a, &b, &set); break;
            default: decNumberCompare(&c, &a, &b, &set); break;
            }
            decNumberToString(&c, text);
            fold(text);
            if (i % 61 == 0) printf("%d %d %s\n", i, op, text);
        }
    }
    printf("%lu %u\n", sum, set.status);
    return 0;
}
