// Reduction nodes (operators 190 to 194) in statements.
//
// Seam until induction and recurrence analysis builds them: no statement holds a reduction node.
#pragma once

namespace lor {

struct statement_record;

// Whether the statement's expression holds a reduction node.
bool reduction_stmt_has_node(const statement_record* stmt);
// Orders the statement's nested reduction nodes by block nesting.
void reduction_stmt_normalize(statement_record* stmt);

}  // namespace lor
