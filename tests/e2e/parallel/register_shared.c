int printf(const char *, ...);

int quit;

/* The ?: operands of a condition become register temporaries; in a nest that runs in parallel
   they are shared with the forked routine, which gets their addresses. */
int pick(unsigned long b)
{
    long i, j, p = 2, q = 9, r = -1, s;
    if (b != 0) {
        if (quit)
            return -2;
        s = 4000000 / b;
        for (i = 0; i < 11; i++)
            for (j = 0; j < 256; j++)
                if (((p - s < 0) ? -s : 0) < ((q - s < 0) ? -s : q))
                    r = i;
    }
    return (int)r;
}

int main(void)
{
    printf("%d %d %d\n", pick(1000000UL), pick(1UL), pick(0UL));
    return 0;
}
