// Fullrecurrence: whether a statement in a dependence cycle of its own is a recurrence that a
// vector loop can run, judged from the statement's self arcs.
//
// The self arcs give one written reference W and the references read R: a flow arc joins its
// source as write and its sink as read, an anti arc the other way round, an output arc (both ends
// the same reference) a write alone. Every read must be of W's base symbol, every other write
// (collected in O) must be free of the loop, and so must the first read, which must not be W
// itself; reduction_classify of the statement with that read then names the recurrence (a sum, a
// product, a maximum ...). R and O hold at most 10 references each; past that there is no
// recurrence. Index reductions (the classes 45-48, 51-54 and 56) are refused.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct dependence_arc;
struct expression_node;
struct loop_nest_tree;

// The record attached to a recognised statement's state (list_record): one entry, the read.
struct full_recurrence_record {
  int32_t reserved = 0;
  int32_t entries = 1;
  expression_node* read = nullptr;
};

// No recurrence: the class reduction_classify gives for none.
constexpr int32_t full_recurrence_none = 5;
constexpr int32_t full_recurrence_list_limit = 10;

// The switches: recurrences are recognised at all (default on); a component of several
// statements may be an index reduction (default off; only the component check reads it).
struct full_recurrence_switches {
  bool recurrences = true;
  bool index_reductions = false;
};
full_recurrence_switches& full_recurrence_settings();

// The recurrence code of the self arcs of a statement with the expression, in the tree's loop;
// `record` receives the statement's record when the answer is not 5 (nil otherwise). The
// carried-loop table holds the loop for the call and is put back after it.
int32_t full_recurrence(const std::vector<dependence_arc*>& self_arcs, const expression_node* expression,
                        int32_t loop, const loop_nest_tree* tree, full_recurrence_record*& record,
                        bool self_cycles_only);
// The statement (graph number) must be an assignment, or an IF governing one assignment; its self
// arcs go to full_recurrence. Answers the code (also in `code`); 5 without self arcs.
int32_t full_try_recurrence(int32_t statement, const loop_nest_tree* tree, int32_t loop, int32_t& code,
                            full_recurrence_record*& record, bool self_cycles_only);

// The index-reduction classes: 22-25, 30-33, 35, 36, 45-48, 51-54, 56, 57.
bool full_recurrence_is_index_reduction(int32_t code);
// The check over a component of several statements, which no phase runs: every member must
// yield the same recurrence code, and that code must be no index reduction unless the switch
// allows it. 5 otherwise.
int32_t full_recurrence_component(const std::vector<int32_t>& members, const loop_nest_tree* tree, int32_t loop,
                                  bool self_cycles_only);

// Sets the flag, clears W and drops the records of the last pass.
void full_recurrence_module_init();
bool full_recurrence_initialised();
// Back to the start state (tests start each case clean).
void full_recurrence_module_reset();

}  // namespace lor
