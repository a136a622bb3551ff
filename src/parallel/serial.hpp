// Serial (module Serializer): the serial rewriting of the reductions of one assignment of a loop
// that becomes a serial DO loop again.
//
// A reduction is a reduction node over an intrinsic call (operator 65): 190 (a reduction in a
// vector loop; only in a kind-6 loop, elsewhere transparent) or 191, 192, 194 and 217 when the
// node's `left` names the loop being rewritten. By the call's intrinsic code:
//   - the element group (22 logical and, 35 logical or, 174 dot product, 469 and 479 maximum and
//     minimum values, 520 product, 638 sum): the node becomes its element, under a mask through
//     the element-wise select (122) with the neutral value, and 469/479 splice their arguments
//     into the enclosing MAX or MIN call. A node whose call carries two values (the update form of
//     a concurrent reduction: the current value and the contribution) becomes the two combined;
//   - 367 and 373, conditional assignments: IF (argument 1) the pairs from argument 2 on;
//   - 381 to 392, compare-and-update: IF (argument 1 rel argument 2) the pairs from argument 1 on,
//     the comparison through intrinsic 6 for the transformed-value codes; a current value left out
//     (argument 1 absent) is derived from the candidate and the location pairs.
// The call's arguments of a compare-and-update are (current value, candidate value, then location
// pairs of a variable and the value assigned to it). Relations: 381 <, 384 <=, 387 >=, 390 >;
// 382 <, 383 <=, 388 >, 389 >=; 385 <, 386 <=, 391 >, 392 >= (a strict relation keeps the first
// hit in iteration order, a non-strict one the last).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

void serial_init();
bool serial_initialised();
void serial_clear_initialised();
// Back to the start values (tests start each case clean).
void serial_module_reset();

// Intrinsic codes the rewriting names.
enum : int32_t {
  serial_code_all = 22,
  serial_code_any = 35,
  serial_code_select = 122,
  serial_code_dot = 174,
  serial_code_transform = 6,
  serial_code_conditional_a = 367,
  serial_code_conditional_b = 373,
  serial_code_max_value = 469,
  serial_code_min_value = 479,
  serial_code_product = 520,
  serial_code_sum = 638,
};

// Rewrites the first reduction of the loop in the statement's expression by its code; the
// statement gets its rewritten bit in every case. The flag has no effect on the result.
void serial_rewrite_reduction(block_record* loop, statement_record* statement, int32_t flag);
// The code of the first reduction of the current loop in the tree (right operands before left
// ones), recording the node, its parent, whether it is the parent's left operand and the code of
// the enclosing intrinsic call; 0 when there is none.
int32_t serial_find_reduction(expression_node* expression, expression_node* parent, bool is_left, int32_t enclosing);
// The rewrite of the found reduction by its code (inside a heap mark).
void serial_rewrite_by_code(int32_t code, block_record* loop, statement_record* statement);
// The element walk from the node in `slot` (whose holder is `parent`, its left operand when
// is_left, nil for the statement's expression).
void serial_rewrite_elements(expression_node** slot, expression_node* parent, bool is_left, int32_t parent_op,
                             int32_t enclosing, statement_record* statement, int32_t unused,
                             expression_node* statement_expression);

// The IF-guarded update of a statement whose assigned value is a compare-and-update call (381 to
// 392) itself, as the reduction updates leave it: IF (current rel candidate) the pairs.
void serial_rewrite_compare_update(statement_record* statement);

// The MAX forms (28, 29, 168, 464-466) and MIN forms (30, 31, 169, 474-476).
bool serial_intrinsic_is_max(int32_t code);
bool serial_intrinsic_is_min(int32_t code);
// The codes recognised as reduction intrinsics when walking inside a reduction.
bool serial_is_reduction_intrinsic(int32_t code);
// The relation (op_lt .. op_ge) of a compare-and-update code (381-392); 0 for any other code.
int32_t serial_compare_relation(int32_t code);
// Whether a compare-and-update code compares through intrinsic 6; whether its current value may be
// derived (382, 383, 385, 386, 388, 389, 391, 392).
bool serial_compare_is_transformed(int32_t code);
bool serial_compare_has_derived_current(int32_t code);

// The element builders: the element of the call (its values joined by the operator) as its serial
// value, under the call's MASK= argument and under `mask` (nil: none) through select (122) with the
// neutral value. The builders take the call's arguments and free what is left of it.
expression_node* serial_elem_sum(expression_node* call, expression_node* mask);
expression_node* serial_elem_product(expression_node* call, expression_node* mask);
expression_node* serial_elem_dot(expression_node* call, expression_node* mask);
expression_node* serial_elem_or(expression_node* call, expression_node* mask);
expression_node* serial_elem_and(expression_node* call, expression_node* mask);
// The arguments of a 469/479 call replace the node in the enclosing MAX/MIN argument cell `cell`:
// the first in the cell, the others in new cells after it. Returns the last cell.
expression_node* serial_elem_splice(expression_node* cell, expression_node* call);
// Takes the MASK= argument (operator 189) out of the argument list; its value, or nil.
expression_node* serial_take_mask(expression_node*& arguments);
// The call's argument list into the module's argument array (1-based); the list cells are freed.
void serial_take_arguments(expression_node* arguments);
// The pairs (k, k+1), (k+2, k+3) ... of the argument array become assignments under IF (condition):
// the first one the statement's own expression, the others new statements after it.
void serial_emit_assignments(statement_record* statement, expression_node* condition, int32_t first_pair,
                             int32_t unused);
// The base reference of a target becomes a definition (through subscripts); every reference of a
// value becomes a use.
void serial_make_target(expression_node* expression);
void serial_make_uses(expression_node* expression);
// A call of the intrinsic (6) over the expression.
expression_node* serial_transform_call(expression_node* expression, int32_t code);
// In the tree at `slot`, the first subscript equal to `old_subscript` becomes a copy of
// `new_subscript`; whether one was replaced.
bool serial_substitute_subscript(const expression_node* new_subscript, const expression_node* old_subscript,
                                 expression_node** slot);
// The derived current value of a compare-and-update: a copy of the candidate in which the
// subscript equal to the first location value becomes the first location variable (and, with a
// second pair, the same for it), every reference read as a value. Nil values leave a pair out.
expression_node* serial_derive_current(const expression_node* candidate, const expression_node* variable1,
                                       const expression_node* value1, const expression_node* variable2,
                                       const expression_node* value2);

}  // namespace lor
