// Search loops: in an innermost serial DO loop, the group that replaces a value X by Y in two
// values A and B, then tests A != B and, inside, a relation between A and B that decides whether
// the routine returns or the loop goes on, is replaced by one CALL statement holding a search call
// (operator 227 over its values and actions); the expansion then turns every search call into a
// fixed IF structure that tests A != B on the values before the replacements:
//   IF (A != B) THEN
//     IF (A == X) A = Y
//     IF (B == X) B = Y
//     IF (A == B) GOTO end of loop
//     the actions under the inner IF, as written
//   END IF
// The exit on A == B is made in every case (without it a relation that holds for equal values,
// with no second action, would run its action where the original skips it).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// The phase; ends with search_transform_unit.
void search_phase();
// Expands every search call in loops of kind 1 without inner loops.
void search_transform_unit();
// The relational operator (18 to 23) of the expression when it compares A and B in either order;
// 241 otherwise.
int32_t search_relation_of(const expression_node* e, const expression_node* a, const expression_node* b);
// Whether the expression holds operator 67.
bool search_expr_has_op67(const expression_node* e);

}  // namespace lor
