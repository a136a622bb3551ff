// Reduction nodes (operators 190 to 194) in statements.
//
// Seam until induction and recurrence analysis builds them: no statement holds a reduction node,
// and reduction recognition over a dependence graph marks no arc REDUCTION.
#pragma once

namespace lor {

struct statement_record;

// Whether the statement's expression holds a reduction node.
bool reduction_stmt_has_node(const statement_record* stmt);
// Orders the statement's nested reduction nodes by block nesting.
void reduction_stmt_normalize(statement_record* stmt);

// Reduction recognition over the current dependence graph: the initialiser, then the step that
// classifies the region's statements and marks the arcs that reductions explain REDUCTION. The
// seam marks nothing, so every reduction's arcs keep its loop serial.
void reduction_module_init();
void reduction_setup_nest();

}  // namespace lor
