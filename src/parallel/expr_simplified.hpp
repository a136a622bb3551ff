// Parallelization's helper that hands an expression over simplified.
#pragma once

namespace lor {

struct expression_node;

// Takes the expression out of the variable (which becomes nil), simplifies it in the context of
// the root block (simplify_expr) and returns it.
expression_node* expr_take_simplified(expression_node*& variable);

}  // namespace lor
