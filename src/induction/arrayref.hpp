// Arrayref: subscript, member and dereference forms of assignments in innermost DO loops, and the
// settling of statements by their pointer subscripts for the validation of a loop order.
//
// The phase is a seam until induction and recurrence analysis builds it: it does nothing to the
// unit.
//
// arrayref_collect_subscripts: a statement still to decide (state code above 5) whose array
// references walk through pointers with subscripts indexed by loops around it is settled at those
// loops: the subscripts that select a pointer (in int **p, p[i][j] the i that selects the row) name
// the loops, and from the statement's owner entry outward each such loop, unless its record is
// passed over, uses up one of the statement's pending levels. A reference through a cast, a call
// or any form other than members, dereferences, parentheses and subscripts settles nothing.
#pragma once
#include <cstdint>

#include "parallel/stmt_states.hpp"

namespace lor {

// The phase over the current unit.
void arrayref_normalize_phase();

// Settles the statements first..last (graph items) by the loops of their pointer subscripts.
void arrayref_collect_subscripts(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                 int32_t last);

}  // namespace lor
