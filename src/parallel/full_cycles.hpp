// Fullcycles: the cycle step of the vector pass, run once for each innermost loop of every
// candidate nest tree. It finds the strongly connected components of the loop's statements over
// its dependence arcs and gives each statement a state code in the tree's state array:
//   6  free of cycles at the loop's level (parallel at one level),
//   11-65  a statement in a cycle of its own that is a recognised recurrence (the class of
//      reduction_classify; its record in list_record),
//   10  a cycle the cycle breaker resolved (its root statement),
//   5  a statement in an unbroken cycle, or in a component with a statement that must stay serial
//      (one carrying the not-vector mark, state 4 on entry),
//   4  such a serial statement outside every cyclic component.
//
// The arcs that count: none that an enclosing loop of the tree carries; a forward arc always; a
// backward arc only when the loop carries it (the "<" at its level, without the arc's level mark)
// and the loop is not in vector form (kind 3); a self arc when the loop carries it. The statements
// of an IF construct join the component of their IF. With the loop's self-cycles-only flag two
// statements that depend on each other form no component, and a self-cycle whose carried self
// arcs are no output arcs is dropped. A lone statement in a vector-form loop whose self-cycle is no
// recurrence is no cycle there.
//
// While the step runs, each statement's dependence item holds its cycle node (cycle_node); the
// nodes live in the step and the items are cleared after it.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct loop_nest_tree;

// The cycle breaker is asked for each remaining cycle (default on; the engine pass turns it off
// for a nest without OPTIMIZE 3).
struct full_cycles_switches {
  bool cycle_breaking = true;
};
full_cycles_switches& full_cycles_settings();

// One statement of the examined loop.
struct full_cycle_node {
  int32_t index = 0;        // depth-first number, 0 not yet visited
  int32_t low = 0;          // low link
  std::uint8_t on_stack = 0;
  std::uint8_t self_cycle = 0;
  int32_t next = 0;         // next member of the statement's component ring; 0 for a component of one
};

// The cycle step for loop `loop` of the tree, on the state array (the tree's own, statements of
// the loop's range): every statement of the range starts at state 4 when it carries the
// not-vector mark, else 0, with words 1 to 3 cleared. Both out words (the record's cycle_first
// and cycle_last) become 0.
void full_cycles(loop_nest_tree* tree, int32_t loop, full_stmt_states& states, int32_t& range_start,
                 int32_t& range_end);
// The component search over statements first..last and the decisions.
void full_cycle_step(loop_nest_tree* tree, int32_t first, int32_t last, int32_t loop, full_stmt_states& states);
// One depth-first visit from the statement (inside a step).
void full_scc_visit(int32_t statement, full_stmt_states& states);
// True unless some self output arc of the statement that no enclosing loop carries is carried by
// the loop.
bool full_self_output_uncarried(int32_t statement, const loop_nest_tree* tree, int32_t loop);

// The cycle node of a statement during a step; nil outside one.
full_cycle_node* full_cycle_node_of(int32_t statement);

// Back to the start state (tests start each case clean).
void full_cycles_module_reset();

}  // namespace lor
