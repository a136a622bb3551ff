// Algebrasum: closed-form sums of an expression over the iterations of a loop.
//
// The sum of e(s) for s = 0 .. N - 1, N the loop's iteration number (177), as a polynomial in N.
// Power sums of degree 4 and above are built over one common denominator with a single exact
// division, so truncating integer division never loses a fraction. A closed form may overflow
// 32 bits where the loop's own running sum does not (k = 1: N * (N - 1) for N > 46341); its users
// must guard.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

void algebra_sum_module_init();
bool algebra_sum_initialised();
void algebra_sum_module_reset();

// Consumes the expression in the slot (the slot is emptied); a new expression, or nil.
expression_node* alg_sum_over_iterations(expression_node*& e, int32_t symbol, block_record* loop);
// The sum of one term over s = 0 .. N - 1 (within a call), or nil.
expression_node* algsum_sum_term(const expression_node* term);
// The sum of s ** k over s = 0 .. N - 1 (within a call), or nil (k < 0 or k > 18).
expression_node* algsum_power_sum(int32_t k);
// Bernoulli numbers B0 .. Bk (B1 = -1/2) as reduced fractions; false on 64-bit overflow.
bool algsum_bernoulli(int32_t k, int64_t* numerators, int64_t* denominators);
int64_t algsum_binomial(int32_t n, int32_t k);
void algsum_reduce_fraction(int64_t& numerator, int64_t& denominator);

}  // namespace lor
