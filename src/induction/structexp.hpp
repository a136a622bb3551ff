// Structexp: structure-expression expansion over DO loops, and two services of the loop engine.
//
// The phase is a seam until induction and recurrence analysis builds it: it does nothing to the
// unit.
//
// Services:
// - statement owners for the validation of a candidate loop order: every statement of a nest is
//   assigned to its innermost loop entry of a nest tree, and the statement states are reset to the
//   settled form (code 5 for a statement still to schedule, its pending count cleared);
// - carried-loop freedom for recurrence recognition and reduction classification: whether an
//   expression reads no DO index of a loop in the carried-loop table and holds no iteration node
//   of such a loop. With no table every expression is free.
#pragma once
#include <cstdint>

#include "parallel/stmt_states.hpp"

namespace lor {

struct expression_node;
struct loop_nest_tree;

// The phase over the current unit.
void structexp_phase();

// Assigns the statements of the states' range to the innermost entries of the tree (starting at
// entry 1 and its siblings; an entry with a current alternative continues in that tree, as the
// ordering being validated chose it) and settles their states.
void structexp_expand_reference(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree);
// The walk of one entry chain: the entry, then its next siblings when `siblings` is set.
void order_assign_statement_owners(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree,
                                   int32_t entry, bool siblings);

bool structexp_expr_is_free(const expression_node* expression);
// The same for an index expression: nil and the sentinels are free.
bool exprfree_index_is_free(const expression_node* index_expression);
// Sets the module's flag and empties the carried-loop table (count -1: no table).
void exprfree_module_init();
bool exprfree_initialised();
// Back to the start state (tests start each case clean).
void structexp_module_reset();

}  // namespace lor
