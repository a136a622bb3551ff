/* a triangular nest over unsigned short indices (j < i): the inner loop, made a DO again from its WHILE form, got temporaries of the index's width without its sign and a wrong store pattern under the default options; such a loop now stays a WHILE */
#include <stdio.h>
#define S2 102
unsigned int ga0[600];
unsigned int gl[S2 * S2];
static unsigned long tri(int n)
{
    unsigned short i;
    unsigned short j;
    for (i = 0; i < n; i += 2) {
        for (j = 0; j < i; j++) {
            gl[i * S2 + j] = (unsigned int)i % 81u;
            gl[i * S2 + (j + 1)] = ((unsigned int)i ^ 3u) + 9u / (ga0[i + 1] | 1u);
        }
    }
    return gl[5];
}
int main(void)
{
    int i;
    unsigned long h = 0ul;
    for (i = 0; i < 600; i++)
        ga0[i] = (unsigned int)(i * 7 % 13);
    h = tri(56);
    h += tri(1);
    for (i = 0; i < S2 * S2; i++)
        h = h * 31ul + gl[i];
    printf("gl %lu\n", h);
    return 0;
}
