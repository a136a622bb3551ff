// The simplifier's node rewrite rules: local identities applied to the one node held in a cell,
// looking at its operator and its immediate operands, until no identity applies (a + (-b) into
// a - b, negation factors of products, !(a <= b) into a > b for integers, &a[i] into a + i, *p
// into p[0], subscripts of p + q, wrapper removal, conversion intrinsics of their own type,
// product intrinsics, the assigned variable moved to the front of its right-hand side). The
// engine (simplifier.hpp) runs them on every node it rebuilds; they read its permission mask and
// move-target-first flag.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;

// Rewrites the node at the cell in place; sets changed to 1 when a rewrite counts as a change.
void simplify_node_rules(expression_node*& cell, std::uint8_t& changed);

// Variable references (1-4), subscripts, integer constants and operator 219; an indirection is
// simple when its operand is.
bool simplify_expr_is_simple(const expression_node* e);
// Both chains begin with an array or a pointer and the rest matches.
bool simplify_pointer_types_match(const c_type_node* a, const c_type_node* b);
// a is a pointer, b a pointer to an array whose element chain matches a's target.
bool simplify_pointer_to_array(const c_type_node* a, const c_type_node* b);
// Runs the C conversion pass over the expression and answers it; the flag is cleared.
expression_node* simplify_apply_conversions(expression_node* e, int32_t type, std::uint8_t& flag);
// A variable use of a symbol of type 1 (BIT).
bool simplify_is_bit_symbol_use(const expression_node* e);

}  // namespace lor
