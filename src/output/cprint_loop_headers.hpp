// C loop headers and assignment shorthands. A DO statement of the IR (an index,
// lower and upper bound and a step on its clause chain) prints as a C for header with a strict or
// non-strict comparison and "++" or "--" for a unit step; an assignment whose value repeats its
// target prints as an increment, a decrement or a compound assignment.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// Writes the for header of the DO statement that cprint_trace_statement refers to, from its clause
// chain: "for ( i = lower; i<upper; i++ ) {" and its variants; "for ( ; ; ) {" without an index.
void cprint_do_header(const expression_node* clauses);

// False when the lower bound is the index variable itself (the loop starts from its value).
bool cprint_lower_bound_needed(const expression_node* index, const expression_node* lower);

// True when the upper bound can be written with a strict comparison (relation op_le: X - 1 becomes
// X; relation op_ge: X + 1 or 1 + X becomes X, X a single operand); then `upper` is set to X.
bool cprint_strict_bound(const block_record* block, int32_t relation, const expression_node*& upper);

// True, with the expression in `result`, when it is a single operand: a variable reference
// (op_ref_use), a member selection (op_member) or a subscript (op_subscript).
bool cprint_single_operand(const expression_node* expression, const expression_node*& result);

// Writes the shorthand form of an assignment (x++, x--, " (t)++ ", x *=  y ...) and returns true,
// or writes nothing and returns false.
bool cprint_assignment_shorthand(const expression_node* expression);

}  // namespace lor
