/* Counts the primes strictly below limit: 10 gives 4, anything under 2 gives 0. */
int sieve_count(int limit);
