/*
 * Prints how many primes lie below the first argument, or below 100 without one.
 */
#include <stdio.h>
#include <stdlib.h>
#include "sieve.h"

int main(int argc, char **argv)
{
    int limit = argc > 1 ? atoi(argv[1]) : 100;
    int count = sieve_count(limit);
    printf("%d primes below %d\n", count, limit);
    return 0;
}
