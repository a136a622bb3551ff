// Guarded reductions (module Ifreduction): the compare-and-update reductions (intrinsic codes 381
// to 392: keep the largest or smallest value, possibly with the locations where it occurs) turned
// back into IF-guarded updates.
//
// A reduction statement is an assignment whose right side is the intrinsic call, with the
// arguments (current value, candidate value, then pairs of a location variable and the value
// assigned to it), the layout the serial rewriting reads (serial.hpp). For example
//   m = 382(m, a[i], k, i)   is   if (m < a[i]) { m = a[i]; k = i; }
// The code gives four properties: maximum or minimum, with locations, the tie-break flag (set for
// the non-strict codes 383, 386, 389, 392: the last hit in iteration order wins; clear: the first),
// and whether the comparisons go through intrinsic 6. Every comparison follows the code's own
// relation: the running one in the loop, the serial one and the merge of the processors' results
// (strict codes compare strictly), and every comparison uses the record's wrapper.
//
//   - serial (guarded_reductions_convert_serial): IF (current rel candidate) { current = candidate; pairs }.
//   - parallel (guarded_reductions_convert_parallel), in a loop that becomes a parallel region: a private
//     running value per processor, updated under the IF in each iteration, with private location
//     temporaries and a local flag "found a candidate"; after the loop the merge code combines the
//     processors' results into the shared target and location variables, a shared flag saying
//     that some processor has merged; on equal values the location of the earlier (strict) or
//     later (non-strict) iteration wins, by the loop's step direction. The statements go at the
//     three anchors that the loop's conversion places (before the region, before the DO
//     statement, after the loop).
// The codes 28-31, 464-466 (maxima) and 474-476 (minima) are known to the parallel conversion as
// value-only reductions. Any other code is the internal error "unknown reduction_intrinsic"; a loop
// whose step is not an integer constant, where the tie test needs its sign, is the internal error
// "Too late for this" (the loop kit keeps such loops serial, so no valid program gets there).
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct parkit_statement_cell;
struct statement_record;

// One location pair of a record.
struct if_reduction_pair {
  expression_node* variable = nullptr;  // the location variable (the call's argument)
  expression_node* value = nullptr;     // the location value assigned to it
  int32_t private_temporary = 0;        // the processor's private location (parallel form)
};

struct if_reduction_record {
  expression_node* first = nullptr;  // the first argument (the current value)
  bool maximum = false;
  bool with_locations = false;
  bool tie_break = false;      // set: the last hit wins (non-strict comparisons)
  bool step_positive = true;   // the loop's step is absent or an integer constant of at least 1
  int32_t wrapper = 0;         // intrinsic applied to both sides of each comparison, 0 none
  expression_node* target = nullptr;     // the statement's target
  expression_node* current = nullptr;    // the current value (derived when the call leaves it out)
  bool derived_current = false;          // the call leaves the current value out
  expression_node* candidate = nullptr;  // the candidate value
  int32_t private_value = 0;             // the processor's private running value
  block_record* loop = nullptr;          // nil for the serial form
  int32_t index_pair = 0;  // the last pair (from 1) whose value references the loop's index, 0 none
  int32_t pair_count = 0;
  int32_t shared_flag = 0;  // logical temporary on the shared list: some processor has merged
  // The current value as it is before the region (on the shared list): the processors' private
  // values start from it, since a processor may merge before another has started.
  int32_t start_value = 0;
  int32_t local_flag = 0;   // logical temporary on the local list: this processor found a candidate
  // With no pair over the loop's index: the iteration of the processor's hit and of the merged
  // one, so that equal values still merge in iteration order.
  int32_t private_iteration = 0;
  int32_t shared_iteration = 0;
  std::vector<if_reduction_pair> pairs;
  bool strict = true;  // the code's relation is strict
};

// The anchors the conversion of the loop places: before the region, before the DO statement and
// after the loop.
struct guarded_reductions_anchors {
  statement_record* region_head = nullptr;
  statement_record* region_init = nullptr;
  statement_record* region_tail = nullptr;
};

void guarded_reductions_init();
bool guarded_reductions_initialised();
// Back to the start values (tests start each case clean).
void guarded_reductions_module_reset();

// Converts the reduction's first statement and the further statements of the same reduction (the
// chain's statements; nil for none) in the loop that becomes a parallel region; `private_value` is
// the processor's copy of the reduction variable. The first statement makes the initialisations
// and the merge code.
void guarded_reductions_convert_parallel(int32_t code, statement_record* first, block_record* loop, int32_t private_value,
                            const parkit_statement_cell* further, const guarded_reductions_anchors& anchors);
// A statement whose right side is a call of code 381 to 392 becomes its IF-guarded update in place;
// any other statement is left as it is.
void guarded_reductions_convert_serial(statement_record* statement);
// The record of the statement. With make_temporaries, each pair gets a private location temporary
// of its variable's type on the local list, and the shared and local flags are made (on the shared
// and local lists); otherwise they are taken from `first_record`.
if_reduction_record* guarded_reductions_build_record(statement_record* statement, bool maximum, bool with_locations, bool tie_break,
                                        int32_t wrapper, bool make_temporaries, block_record* loop,
                                        int32_t private_value, const if_reduction_record* first_record);
// The loop's index symbol; step_positive says whether its step is absent or a constant of at least 1.
int32_t guarded_reductions_loop_index_and_direction(const block_record* loop, bool& step_positive);
// True for nil and an integer constant of at least 1, false for a smaller constant; a step that is
// no integer constant is the internal error "Too late for this".
bool guarded_reductions_step_is_positive(const expression_node* step);
// Whether a reference of mode 1 or 2 to the symbol occurs in the tree.
bool guarded_reductions_expr_uses_symbol(const expression_node* expression, int32_t symbol);
// The intrinsic code of an assignment whose right side is an intrinsic call, else 0.
int32_t guarded_reductions_assignment_intrinsic(const expression_node* expression);

// The properties of a code; false for a code outside the table.
struct guarded_reductions_properties {
  bool maximum = false;
  bool with_locations = false;
  bool tie_break = false;
  int32_t wrapper = 0;
  bool strict = true;
};
bool guarded_reductions_code_properties(int32_t code, guarded_reductions_properties& properties);

}  // namespace lor
