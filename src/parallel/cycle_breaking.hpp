// Cycle breaking (Breakcycle): whether a dependence cycle that the loop engine's cycle step found
// in a range of nested loops may be treated as broken, so that its statements need not run
// serially. The answer comes from the candidate arcs: the arcs of the current graph that join
// members of the cycle and that only the loops of the range may carry. Five tests, in order:
//   A  identical stores: only output arcs, every member stores the same invariant value into an
//      element whose subscripts mention every loop of the range;
//   B  asserted symbol: every candidate starts at a reference to one symbol that carries the
//      assertion property 4 where the newest candidate starts;
//   C  self copy: one flow self arc of x(...) = x(...) whose subscripts the range never writes;
//   D  single statement (under single_statement_switch): a lone assignment of a scalar (reason
//      10) or a store through an index array in a one-loop range (with the concurrency switch on,
//      only when the oracle shows that the index array's elements never repeat: otherwise two
//      iterations writing one element would race);
//   E  run-time questions (under the two-version switch, question word 0): a question list whose
//      run-time test leaves no cycle among the members; the word takes the list's number, negated
//      when the members have no cycle even without the test.
//
// The cycle is the loop engine's: the head item and, through each member item's cycle node
// (full_cycle_node of parallel/full_cycles), the ring of next links back to the head; a lone
// member has next 0. A broken cycle is dissolved: every member's next link becomes 0.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct loop_nest_tree;

// The reasons dep_break_cycles gives.
constexpr int32_t breakcycle_reason_cycle = 5;    // statements of a cycle
constexpr int32_t breakcycle_reason_scalar = 10;  // a lone scalar assignment (test D)

// Tries to break the cycle whose head is the given item, over the loops of the tree from entry
// `loop` (inner) out to entry `outer_loop`. `code` becomes 5 at once, 10 when test D breaks a
// scalar assignment. True when broken (the cycle dissolved); test E may set `question`. False
// leaves the cycle as it was.
bool dep_break_cycles(int32_t root_statement, int32_t& question, loop_nest_tree* tree, int32_t loop,
                      int32_t outer_loop, int32_t& code);

// Whether the item is a member of the cycle of the call under way (reached from the head along the
// next links before they come back to the head or end).
bool cycle_contains_item(int32_t item);

// The constant test of test A: nil, a constant, a class-16 symbol or one the graph never writes,
// and +, -, *, / (unary plus, parentheses) over such operands.
bool breakcycle_constant_test(const expression_node* e);

}  // namespace lor
