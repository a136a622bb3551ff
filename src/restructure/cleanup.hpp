// Cleanup: removes the statements of a block's range that carry no meaning after a transformation
// has rearranged it: CONTINUE statements nothing needs, null statements on a straight path, and
// target statements (labels) that only their lexical predecessor reaches and whose label nobody
// uses.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

// Walks B's statements from first to last, taking each one's lexical successor before handling it.
void cleanup_empty_statements(block_record* b);
// False when S has no label (label word below 1), else the label symbol's label-used flag.
bool cleanup_label_is_used(const statement_record* s);
// Whether X is the last statement of a loop block (kinds 1, 2, 4, 6, 7) whose first statement's
// second successor (the loop exit) is T.
bool cleanup_ends_loop_exiting_to(const statement_record* x, const statement_record* t);
// The target statement T with the one predecessor P: removed when nothing but the fall-through or
// a jump from P needs it.
void cleanup_remove_target(statement_record* t, statement_record* p);

void cleanup_module_init();
bool cleanup_initialised();
// Back to the start state (tests start each case clean).
void cleanup_module_reset();

}  // namespace lor
