// Memory-management algorithm 1, of concurrentizing runs: for one nest with collected reference
// data it picks the loop to run innermost (most unit-stride references), up to two outer loops to
// unroll (reductions or loops whose index many references miss), moves deep-subscript and
// concurrent loops outward, strip-mines the innermost loop with a strip size from the cache and
// register model, and unrolls the chosen loops. Every move is tested against the dependence
// directions first; a loop that may not move stays where it is.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void memmgmt_algorithm_one(block_record* outermost, block_record* innermost);

// Register or cache units of one class of references.
struct memalg1_units {
  int32_t single = 0;
  int32_t dbl = 0;
};
// The unroll amount and strip size for the references that stay (a, c) and move with the unroll
// loop (b, d), under the limit.
void memalg1_unroll_and_strip(const memalg1_units& a, const memalg1_units& b, const memalg1_units& c,
                              const memalg1_units& d, int32_t limit, int32_t& amount, int32_t& strip);
// The cap of the strip size for a cache size.
int32_t memalg1_strip_cap(int32_t cache_size);
// The amount of the first of two unroll loops for a cache line.
int32_t memalg1_two_loop_amount(int32_t line);
// The strip size of a concurrent innermost loop: trip count (below 1: unknown), processors (below
// 1: the default 4), the base of the line, and the strip size computed before.
int32_t memalg1_concurrent_strip(int32_t trip, int32_t processors, int32_t base, int32_t strip);

}  // namespace lor
