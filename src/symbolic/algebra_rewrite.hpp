// Algebra rewrite stage: distribution over sums, ranges and logical connectives.
//
// A product with a sum operand is expanded, arithmetic on a range is pushed into both bounds,
// quotients of quotients are merged, small integer powers of sums are multiplied out, and logical
// and bitwise negation is pushed down to the leaves. Nothing below a call, a member selection, a
// dereference, an address-of, a subscript or a wrapper node is rewritten. Distribution stops when a
// product's expansion would pass alg_rewrite_term_limit terms: the product then stays.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

// The largest number of terms distribution builds from one product.
constexpr int32_t alg_rewrite_term_limit = 4096;

// The stage: the top-down pass, and the bottom-up pass when that changed anything.
void alg_rewrite(alg_cell root, int32_t context);
// The two passes; each returns whether it changed anything.
bool alg_rewrite_top_down(alg_cell root, int32_t context);
bool alg_rewrite_bottom_up(alg_cell root, int32_t context);
// The rule table applied once at the root; whether a rule reported a change.
bool alg_rewrite_node(alg_cell root, int32_t context);
// (a op2 b) op1 c -> (a op1 copy c) op2 (b op1 c), c replicable.
bool alg_distribute_left(alg_cell root, int32_t op1, int32_t op2);
// c op1 (a op2 b) -> (c op1 a) op2 (copy c op1 b), c replicable.
bool alg_distribute_right(alg_cell root, int32_t op1, int32_t op2);
// u (a op2 b) -> (u a) op3 (u b).
bool alg_distribute_unary(alg_cell root, int32_t u, int32_t op2, int32_t op3);
// u (relation) -> the reversed relation.
bool alg_not_of_relation(alg_cell root, int32_t u);
// The logical negation of a relation in place (18<->23, 19<->22, 20<->21, 29<->30).
bool alg_reverse_relation(expression_node* operand);
// The number of terms a full expansion of the tree into a sum of products would have (saturating
// just above the limit).
int32_t alg_expanded_term_count(const expression_node* node);

}  // namespace lor
