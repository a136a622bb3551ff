// Trip-count multiples: the questions the single-index and coupled tests ask about linearised
// references (one subscript c*i + c*N*j standing for two dimensions, N the trip count of the i
// loop): are both references the same coefficient times one loop's index, is a term a whole
// multiple of that coefficient times the loop's trip count, and do the invariant parts of the two
// subscripts lie at least one whole trip apart. tripmult_prepare keeps the facts of the loop under
// study for the other calls of one test.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;
struct loop_bound_record;

void tripmult_module_init();
// The parsed index term of a loop: nil (coefficient 0), the loop's index or counter (coefficient 1),
// or a simple coefficient times it; anything else (another loop's index among it) is refused.
bool tripmult_parse_index_term(const Index_Expression* term, subscript_forms_entry& parsed, const block_record* loop);
// Takes the loop's trip count from its loop facts and the common coefficient of the two terms;
// false when the terms differ or the coefficient could be 0.
bool tripmult_prepare(const block_record* loop, const Index_Expression* term1, const Index_Expression* term2);
// The same with the loop facts given (nil: none).
bool tripmult_prepare_with(const loop_bound_record* facts, const block_record* loop, const Index_Expression* term1,
                           const Index_Expression* term2);
// Whether d times the product is a whole multiple of the coefficient times the trip count; the
// quotient when `exact` (no factor of the product was left unexplained).
bool tripmult_is_multiple(int32_t d, const Index_Expression* product, int64_t& quotient, bool& exact);
bool tripmult_is_multiple_simple(int32_t d, const Index_Expression* product);
// One element of a sum: its constant multiplier and the term (nil for a constant); multiplier 0 for
// an absent sum.
void tripmult_split_term(const Index_Expression* sum, int32_t& multiplier, const Index_Expression*& term,
                         const Index_Expression*& rest);
// Whether every difference of the two invariant sums is a multiple (symbolic trip counts only).
bool tripmult_all_multiples(const Index_Expression* sum1, const Index_Expression* sum2);
// Whether the invariant parts differ by at least the coefficient times the trip count, in either
// sign: then the two subscripts cannot meet within one execution of the loop. Identical parts
// never do.
bool tripmult_beyond_one_trip(const Index_Expression* sum1, const Index_Expression* sum2);
// Whether the coefficient of an index term is a multiple of the coefficient times the trip count.
bool tripmult_coefficient_is_multiple(const Index_Expression* term);

}  // namespace lor
