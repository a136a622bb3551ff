// Semanticifrpmov: removable IF guards. An IF (v != k) whose body is an update that would change
// nothing when v is k (s = s + v with k 0, p = p * v with k 1) is marked with
// stmt_flag_if_unconditional: running its body unconditionally gives the same values. In mode 1
// an IF around a whole DO loop of such updates is marked too. No statement structure changes.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Examines the block (nil: the unit's loops); true when it marked an IF.
bool semanticifrpmov_phase(block_record* block, int32_t mode);
// Whether the IF that holds the whole loop can be marked under v and k.
bool semanticifrpmov_loop_is_idle(statement_record* if_stmt, const expression_node* v, int32_t k,
                                     block_record* loop);
// The DO index symbol of a loop head; none is the internal error "missing DO index".
int32_t semanticifrpmov_find_do_index(const statement_record* head);
// The guard form of the IF's condition: v != k with k the integer constant 0 or 1 (the operands
// are simplified in place); v stays owned by the condition.
bool semanticifrpmov_guard_form(statement_record* if_stmt, const expression_node*& v, int32_t& k);
// Whether the assignment t = e changes nothing when v is k.
bool semanticifrpmov_idle_update(const statement_record* assignment, const expression_node* v, int32_t k);

}  // namespace lor
