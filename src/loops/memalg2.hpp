// Memory-management algorithm 2, of serial runs: for one nest with collected reference data it
// chooses the loop to run innermost, up to four loops to block and up to three outer loops to
// unroll, reorders the nest, strip-mines the blocking loops with a block size from the cache
// model (lowered for power-of-two extents) and unrolls with an amount from a table of reference
// and statement counts.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;

void memmgmt_algorithm_two(block_record* outermost, block_record* innermost);
// The integer square root by Newton steps (at most 21); 0 for a value not above 0.
int32_t memalg2_isqrt(int32_t v);
// Line elements e and the block size limit B of a cache of c and a line of l.
int32_t memalg2_line_elements(int32_t l);
// The amount of the unroll-amount table: levels 1 to 3, whether a loop is blocked, the largest
// vector count v and the statement count n.
int32_t memalg2_table_amount(int32_t levels, bool blocking, int32_t v, int32_t n);
// The table amount raised for a temporal reuse distance d (one level) and lowered to the register
// budget for m missing-index references.
int32_t memalg2_adjust_amount(int32_t amount, int32_t levels, int32_t d, int32_t m, int32_t budget);
// S lowered to a multiple of m (by m more when lowering and already one), at least e.
int32_t memalg2_round_block(int32_t s, int32_t m, bool lowering, int32_t e);
// The block size of the quadratic model: p and q the bytes that sweep one and two long loops.
int32_t memalg2_model_size(int32_t p, int32_t q, int32_t capacity);
// Whether an extent is one of the powers of two 128 .. 8192.
bool memalg2_conflicting_extent(int32_t extent);
// The block size S of one vector reference whose blocked index stands in dimension d (from the
// outermost subscript): halved (at least e) when d is not 1 and the extent of dimension d, counted
// from the first declared, is a power of two 128 .. 8192.
int32_t memalg2_conflict_halving(const std::vector<int32_t>& extents, int32_t d, int32_t s, int32_t e);

// The block-size model over the first four blocking candidates: each candidate loop with its
// constant trip count (-1: none), its increment and its vector references (element bytes, the
// long loops the reference moves along, the loops whose indices it mentions).
struct memalg2_sweep_ref {
  int32_t size = 8;
  int32_t long_loops = 0;
  std::vector<int32_t> mentions;
};
struct memalg2_sweep_loop {
  int32_t loop = 0;
  int32_t trip = -1;
  int32_t increment = 1;
  std::vector<memalg2_sweep_ref> refs;
};
// The block size for a cache of c (kilobytes) with line elements e and limit b (the integer square
// root of c x 128); blocking holds the blocking loops b1..b4. A reference along three long loops
// gives e; no reference along a long loop gives 1.
int32_t memalg2_sweep_block(const std::vector<memalg2_sweep_loop>& candidates, std::vector<int32_t> blocking,
                            int32_t c, int32_t e, int32_t b);

}  // namespace lor
