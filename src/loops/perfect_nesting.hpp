// Perfectnesting: loop-nest primitives for memory management and the unroller.
//
// This block holds the unroller's share: the substitution of a loop's index and iteration number
// in copied statements, new integer temporaries, and the guarded single trip a remainder loop
// that runs at most once becomes.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// --- The unroller's routines. ---

// In the tree held by `holder`: a use or read reference (operators 1, 3) to the index, when a
// replacement is given, becomes a copy of it; a "ci#" placeholder (177) naming the loop becomes a
// copy of the iteration expression. Below an element of an expanded array (symbol flag 0x10) the
// dimensions its expansion added are passed over; an expansion without origin but with its second
// link set is not entered.
void nest_substitute_index(expression_node*& holder, block_record* loop, const expression_node* iteration,
                           int32_t index, const expression_node* replacement);
// The same over the expression of each statement from first to last (lexical order).
void nest_substitute_index_range(statement_record* first, statement_record* last, block_record* loop,
                                 const expression_node* iteration, int32_t index,
                                 const expression_node* replacement);
// A new scalar compiler temporary of the larger of int (14) and the configured integer type.
int32_t nest_new_int_temp();
// A loop that runs at most once becomes that trip under a guard: a block IF (upper >= lower, or
// lower >= upper for a negative step) around the loop, whose upper bound becomes its lower bound.
// Nothing happens when the step is not a nonzero constant.
void unroll_guard_one_trip(block_record* loop);

// The module's initialiser: sets the initialised flag and clears the module's global.
void nesting_module_reset();
bool nesting_initialised();
void nesting_clear_initialised();

// --- End of the unroller's routines. ---

}  // namespace lor
