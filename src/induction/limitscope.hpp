// Limitscope: narrower scopes for scalars around DO loops.
//
// A DO loop whose index variable X is also referenced outside the loops it indexes runs over a
// private copy C: X = C opens each iteration and X = lower + trip count * step follows the loop
// (mode 0 also makes the body read C). In mode 1 the bounds of every DO loop are freed from the
// variables its body stores into, and from calls, intrinsic calls and variables with symbol flag
// 0x800000, by compiler temporaries assigned before the loop. Loops in regions not to be optimised,
// loops entered from outside or left early, and loops whose controls the body changes are left as
// they are; the clones of a loop keep their own bounds.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The phase over the current unit (mode 1: bounds work and the wider privatisation test).
void limitscope_phase(int32_t mode);

// The copy symbol of an index variable for the loop (a new compiler scalar shaped like X).
int32_t limitscope_make_index_copy(block_record* loop, int32_t index);
// X = lower + tc * step after the loop (an expression lower bound is first moved into a
// temporary the loop reads).
void limitscope_final_value(block_record* loop, int32_t index);
// True when the node is neither a use of a variable nor an integer constant.
bool limitscope_is_expression(const expression_node* node);

// Back to the start state (tests start each case clean).
void limitscope_module_reset();

}  // namespace lor
