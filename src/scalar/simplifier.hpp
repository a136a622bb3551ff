// The scalar optimizer's expression simplifier (folding, coercion, algebraic identities), as the
// intermediate representation calls it.
//
// Until scalar optimization is built the simplifier leaves every expression as it is and answers
// that nothing changed; callers then keep the expression they built.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Simplifies the expression in place within the context (0: none) under the mask of rules;
// returns whether it changed anything.
bool simplify_expr(expression_node*& expression, int32_t context, int32_t mask);

}  // namespace lor
