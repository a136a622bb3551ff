/*
 * Counts primes with a sieve holding one byte per number below the limit.
 */
#include <stdlib.h>
#include <string.h>
#include "sieve.h"

int sieve_count(int limit)
{
    char *composite;
    int i, j, count = 0;
    if (limit < 2)
        return 0;
    composite = malloc(limit);
    memset(composite, 0, limit);
    for (i = 2; i < limit; i++) {
        if (composite[i])
            continue;
        /* No smaller prime has marked i, so it is prime; 9 was marked by 3. */
        count++;
        for (j = i + i; j < limit; j += i)
            composite[j] = 1;
    }
    free(composite);
    return count;
}
