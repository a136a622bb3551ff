// Fixexpression: tidies the run-time condition of the minimum-work test, N > c with N a loop's
// trip-count expression and c an integer constant, so that a short test remains: constant terms
// and factors move from the left side (the variables) to the right side (the constants). The
// condition is dropped when it holds, or when the default trip count assumed for every unknown
// quantity makes it hold, and reported false when it cannot hold.
//
// The right side's arithmetic is done in 64 bits: a result outside 32 bits stops the rewriting
// and keeps the run-time test as it stands.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Rewrites the comparison in its holder; the holder becomes nil when no run-time test is needed.
// is_false becomes 1 when the condition cannot hold, else 0. A nil holder is left alone, and so is
// the flag.
void fixexpr_normalise(expression_node*& condition, int32_t& is_false);
// The degree of the expression: how many non-constant factors it multiplies together. A constant
// (or a symbol of known value) below the default trip count has degree 0.
int32_t fixexpr_degree(const expression_node* expression);
// Removes additive integer constants of magnitude below the default trip count from the sums and
// differences of the tree in the slot.
void fixexpr_drop_small_terms(expression_node*& slot);
// The integer square root by Newton's iteration; 0 for 0 and for negative values.
int32_t fixexpr_isqrt(int32_t value);

}  // namespace lor
