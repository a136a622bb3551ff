/* Default options: a store through (unsigned short (*)[32]) &a[0] and a load through (char (*)[32]) &a[0] were compared subscript by subscript as if both counted in one element type; the pair test gave a distance of 8, scalar replacement rotated eight char temporaries and the shorts were stored as chars */
#include <stdio.h>
#include <string.h>
short a[32] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 };
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 24; ++i)
        (*((unsigned short (*)[32]) &a[0]))[i] = (*((char (*)[32]) &a[0]))[i + 8];
    for (i = 0; i < 32; i++)
        h = h * 31 + (unsigned short) a[i];
    printf("%lu\n", h);
    return 0;
}
