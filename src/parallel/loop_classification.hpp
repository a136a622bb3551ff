// Loop variable classification (the classification half of the module Parallelloopkit): before a
// concurrent loop becomes a parallel region with a pfor, parkit_check_loop sorts the loop's
// variables into the kit's lists (parallel_loop_kit.hpp) and gives the loop index and the
// last-local variables their loop-local copies; parkit_build_region_directives then turns the
// lists into the clause chains of the region directive and of the pfor directive.
//
// The check, in order: a fully synchronized loop is made serial (270305) when its cthreshold word
// is below 100; the DO statement's run-time condition (171) and variable lists (172, 173) move into
// the kit; the index is local (a fresh copy names the loop when the bounds read the index itself)
// and, when it is live after the loop, its final value lower + tc# x step is assigned after the
// loop; the statements are scanned (reductions, the DO nesting, the classification of every
// variable met); the last-local variables get copies N of their own, assigned back under
// "index == last" before the enddo.
//
// Classification of a referenced variable: a shared variable with a copy is renamed to the copy;
// a local or reduction variable stays; a last-local or first-local one records the statement;
// otherwise, unless it is a constant, a variable the assertions make loop-local is local and any
// other is shared. A variable the loop defines privately (an index of an inner loop, a name in the
// DO statement's local list) is last-local when it is an array or live after the loop, first-local
// when the assertions say so, else local. A variable that no statement of the body can assign is
// shared whatever the DO lists and the assertions say: its private copy would start unassigned
// (temporaries that other phases made and hoisted out of the loop stay on its lists).
//
// Reduction assignments become plain updates under the runtime's lock (none in a loop with the
// no-lock bit); a compare-and-update reduction (codes 381 to 392) keeps its call for the back end's
// per-processor form.
//
// The scan's verdict is the conjunction of the dimension checks of every reduction written with
// operators 192 to 194, and false for a compare-and-update reduction in a loop whose step is no
// integer constant (its locations merge by the step's direction). Where the value-before-loop
// analysis (induction/origsym) cannot tell, a last-local scalar that the body does not assign
// unconditionally (outside IFs, inner loops and jumps) makes the check fail, since its copy would
// carry a stale value out; so does a last-local array, which C cannot copy by assignment.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct reduction_shape_record;
struct statement_record;

// One entry of the DO nesting stack of the scan.
struct do_nest_entry {
  int32_t index = 0;
  do_nest_entry* outer = nullptr;
  do_nest_entry* inner = nullptr;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  block_record* loop = nullptr;
};

// True when the loop may be converted; fills the kit's lists.
bool parkit_check_loop(block_record* loop, bool check_reductions);
// The region chain (738, [751 condition], 758 shared, 754 local) and the pfor chain (742, [776 762
// 1 when locks were made], 768 first-local); with reset the kit's lists are emptied after.
void parkit_build_region_directives(block_record* loop, expression_node* condition, expression_node*& region,
                                    expression_node*& pfor, int32_t unused, bool reset);
// A 195 code cell with the list's items in front of the tail (the tail when the list gives none).
expression_node* parkit_build_clause(expression_node* tail, int32_t list, int32_t code, bool use_values,
                                     bool skip_group_duplicates);
// A variable the loop defines privately.
void parkit_make_local(int32_t symbol);
// Records the current statement on the symbol's last-local (first-local) entry, making the entry.
void parkit_add_last_local(int32_t symbol);
void parkit_add_first_local(int32_t symbol);
// Classifies a referenced variable; may put the variable's loop-local copy into `symbol`. The
// reference node, when given, is the node the symbol came from.
void parkit_classify_reference(int32_t& symbol, expression_node* reference, int32_t mode);
// True when the reduction does not run over the loop its record names (the record's own loop
// differs from the loop of its outermost entry of kind 1 or 3, or there is none).
bool parkit_is_false_reduction(reduction_shape_record* record);
// The dimension check of a reduction record: the entries of kinds 2 and 3 from the outermost one
// of kind 1 or 3 inward must name a dimension of the target (1 to its rank) and their loops must
// let the estimated trip count be used; the count of such entries is stored, -1 on failure.
bool parkit_check_reduction_dimensions(reduction_shape_record* record);

// The loop and statement the kit works on, and the index and bounds the check read.
block_record*& parkit_current_loop();
statement_record*& parkit_current_statement();
int32_t parkit_loop_index();
// Whether the loop's step, as the DO statement had it when the check began, is absent or an
// integer constant, with its value (1 when absent). The final index value may since have put the
// bounds into temporaries before the loop.
bool parkit_loop_step_constant(int32_t& value);
// The statement that assigns the index's final value after the loop, nil when none was made.
statement_record* parkit_final_index_statement();
// The DO nesting stack (innermost on top) and its depth.
do_nest_entry* parkit_do_stack_top();
int32_t parkit_do_stack_depth();
void parkit_push_do(block_record* loop);
void parkit_pop_do();
// index == last value of the loop (a copy of the upper bound for steps of magnitude 1, else
// (ut# - 1) * step + lower; for the loop being checked the step as its DO statement had it before
// the final index value put its bounds into temporaries); the AND of such tests over the loop and its enclosing loops of kinds
// 1, 4, 5 up to the outermost enclosing one of kind 4 or 5.
expression_node* parkit_last_iteration_test(block_record* loop);
expression_node* parkit_nest_last_iteration_test(block_record* loop);

// A new variable copied from the symbol (class 15, the symbol's type and shape, its C type when it
// has one); returns its number.
int32_t parkit_copy_symbol(int32_t symbol);

// Back to the start values (tests start each case clean).
void parkit_classification_reset();

}  // namespace lor
