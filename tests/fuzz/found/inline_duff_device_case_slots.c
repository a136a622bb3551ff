/* Duff's device in a routine that inlining copies (gcc's duff-4 under the inline set): a case label
   inside the loop keeps a free slot among its predecessors, which the copy's flow links took for a
   statement without a copy and stopped the run ("Rebuild_block: pred with no correspondent"). */
#include <stdio.h>

int mix(const unsigned char *src, unsigned long size)
{
    int c = 0;
    switch (size & 3) {
    do {
    case 0:
        c ^= *src++ << 9;
        --size;
    case 3:
        c ^= *src++ << 6;
        --size;
    case 2:
        c ^= *src++ << 3;
        --size;
    case 1:
        c ^= *src++;
        --size;
    } while (size > 0);
    }
    return c;
}

int count(int n)
{
    int c = 0;
    switch (n & 1) {
    do {
    case 0:
        c += 2;
        --n;
    case 1:
        c += 1;
        --n;
    } while (n > 0);
    }
    return c;
}

const char text[] = "The quick brown fox jumped over the lazy dog.";

int main(void)
{
    printf("%d %d %d %d\n", mix((const unsigned char *) text, sizeof text), mix((const unsigned char *) text, 5),
           count(46), count(7));
    return 0;
}
