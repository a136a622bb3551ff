// DO-loop control, trip counts and loop forms (module Globalutilities).
//
// A DO loop is a loop block (kinds 1 and 3 to 7) whose first statement is the DO header. The
// header's expression is a chain of DO clause cells linked through `right`: 165 the index (its
// `left` a reference whose `right` is the index symbol), 166 the initial value, 167 the limit,
// 168 the step (absent: 1); the cells 170 to 174 carry other clauses. A bound may be wrapped in a
// substitution marker (operator 76) whose `right` is the value that counts.
//
// The block's bound_expressions[block_bound_tripcount] and [block_bound_raw_tripcount] hold the
// loop's trip count and second count, which the placeholders 176 and 181 (the block in `left`)
// stand for: a symbol number when positive, minus an expression number when negative, 0 when not
// known yet.
#pragma once
#include <cstdint>

#include "ir/operator_tables.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The DO clause cells (`do_clause_cell`, the op_do_* codes 165 to 174) stand in a chain in the
// order of their codes: index, lower and upper bound always, then the optional step, run-time
// condition (op_do_if, its conditions joined by op_and), local list, last-local list and further
// list. A cell's place in that order; 0 for an operator that is no DO cell. A PARALLEL SECTIONS
// statement's chain may start with a local list.
constexpr int32_t do_clause_rank(int32_t op) {
  return op >= op_do_index && op <= op_do_reduction ? op - op_do_index + 1 : 0;
}

// Whether the block kind is a DO loop (1, 3 to 7).
bool block_kind_is_do_loop(int32_t kind);

// The loop control of a DO statement; with nil the variables are left as they are.
void do_loop_control(const statement_record* stmt, int32_t& index, expression_node*& initial,
                     expression_node*& limit, expression_node*& step);
// Whether the DO statement's index has an unsigned C type.
bool do_index_is_unsigned(const statement_record* stmt);
// Clears the four, then reads the clause chain; a later cell of a kind overrides an earlier one.
void do_control_from_list(const expression_node* first, int32_t& index, expression_node*& initial,
                          expression_node*& limit, expression_node*& step);
// (limit - initial + step) / step when it folds to a constant; false for a step of 0, for bounds
// that do not fold and for a count outside 32 bits.
bool do_trip_count(const expression_node* initial, const expression_node* limit, const expression_node* step,
                   int32_t& count);
// Whether the loop's statements leave the expression's value as it was before the loop: constants
// and arithmetic over scalars that no statement of the loop assigns (the DO's own index among them)
// and no pointer reaches; false for anything else (a call or a subscript in it, a global scalar a
// call may change).
bool expr_unchanged_over_loop(const expression_node* e, const block_record* loop);
// Whether the DO loop's initial value, limit and step each keep their value over the loop `over`.
bool do_bounds_unchanged_over_loop(const block_record* loop, const block_record* over);
// True for a loop without block_flag2_zero_trip; otherwise whether its constant trip count is 1 or more.
bool do_loop_runs_once_or_more(const block_record* loop);
// Disposes the block's owned bound expressions (and those of its subtree unless this_only).
void block_dispose_bounds(block_record* block, bool this_only);
// Replaces the block's trip-count placeholders in every executable statement of the unit.
void block_expand_tripcount_refs(block_record* loop);
void expr_expand_tripcount_ref(expression_node*& node, block_record* loop);
// For a block of kind 4 or 5 with the concurrentize switch on: reduction assignments of the
// range become plain updates again.
void stmt_range_fix_sync_calls(block_record* block, statement_record* first, statement_record* last);
// The block's first and last statements become a DO header and enddo (block kind 1).
void stmt_form_do_pair(block_record* loop);
// A DO loop becomes a DOALL (block kind 4): the header loses its back edge, the END DOALL leads to
// the exit.
void block_convert_to_doall(block_record* loop);
// Moves bounds that use the loop's own index into temporaries; whether any was moved.
bool do_bounds_detach_index(block_record* loop);
// Every clause cell of the operator (166, 167, 168) gets a new temporary assigned before the DO.
void do_bound_to_temp(statement_record* do_stmt, int32_t clause_op);
// "temp = bound" before the DO statement, the temporary made local to the enclosing parallel loops.
statement_record* stmt_insert_bound_temp(statement_record* do_stmt, expression_node* reference,
                                         expression_node* bound);
// In the list and all descendants, related_block equal to old_block becomes new_block.
void block_replace_parent_ref(block_record* first, block_record* new_block, const block_record* old_block);
// Marks and reports (230953) every loop of the list and below whose constant trip count cannot be
// evaluated; a loop already marked is skipped with its subtree.
void block_check_constant_tripcounts(block_record* first);
bool block_tripcount_not_constant(const block_record* loop);

}  // namespace lor
