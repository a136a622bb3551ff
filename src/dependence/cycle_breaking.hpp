// Cycle breaking: whether a dependence cycle of a loop's component can be broken, so that its
// statements run in vector form after all (possibly under a run-time question).
//
// Seam until dependence analysis builds the breaker: no cycle is broken, so every cycle the
// cycle step of the loop engine finds keeps its statements serial.
#pragma once
#include <cstdint>

namespace lor {

struct loop_nest_tree;

// Tries to break the cycle of the component whose root statement (graph number) is given, in the
// loop of the tree's entry `loop` within the enclosing loop of entry `outer_loop`. True when
// broken; `code` 10 then marks the root statement, and `question` may receive the number of the
// run-time question under which the cycle is broken. The seam answers false with code 0 and
// leaves the question as it is.
bool dep_break_cycles(int32_t root_statement, int32_t& question, loop_nest_tree* tree, int32_t loop,
                      int32_t outer_loop, int32_t& code);

}  // namespace lor
