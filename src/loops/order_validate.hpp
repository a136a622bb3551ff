// Order validation: whether one candidate ordering of a loop nest can be carried out as proposed, made so
// where it can by lowering statements to fewer parallel loop levels or to serial execution.
//
// The choice of an ordering calls order_validate_loop_order once for every combination of nest
// trees it selects, with its work copies of the statement states and of the statement-to-loop
// map:
//
//   bool valid = order_validate_loop_order(tree, work_states, work_owners, first, last, loop_count);
//
//   tree        the first nest tree of the combination; the chosen alternatives hang in the
//               entries' current-alternative words (the odometer of order_choice sets them)
//   work_states the statement states 1..last; on return the codes and parallel levels (lowered
//               where needed) and the new statement order of every loop body (prev_link,
//               next_link, made in the last iteration) are the ordering's
//   work_owners the statement-to-loop map, loaded here from the chosen trees
//   first, last the statement numbers of the nest's outermost loop (words 6 and 7 of loop 1)
//   loop_count  the number of loops of the nest (the usage records are indexed by block word 8)
//
// An invalid ordering (false) is dropped by the caller; nothing is reported. The only diagnostic
// is reason 30 "Not enough loop iterations." with the loop's minvector as parameter, stored as
// the vector reason of the original loop of the statement's innermost loop when the minimum-
// iterations test lowers a statement.
//
// The validation runs to a fixed point: each iteration re-examines the statements under the
// current states, lowers what must be lowered, orders every loop body anew (stretch_order) and
// runs the temporaries checks (loop_temporaries); it ends when an iteration changes nothing
// (valid) or a check rejects the ordering (invalid). Lowering only ever decreases a statement's
// form or levels, so at most statements x depth + 1 iterations run.
//
// The group marks: the group step marks the rings of item word 17 (full_group_word) it has
// examined, and later iterations of the same call pass them over. The marks of an earlier call
// are cleared at the start of each call, so that validating the same ordering twice gives the
// same states and every ordering is validated under the same rules.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct loop_nest_tree;

// The switches the validation reads besides the pass switches of the switch block (the vector
// pass, two-version loops): the engine pass forces the first two per nest.
struct order_validation_switches {
  bool invariant_if_limit = true;  // on: the invariant-condition limit of IFs does not apply
  bool order_validation = true;    // off: a construct holding a loop runs its loops serially
  bool min_iterations = true;      // the minimum-iterations test (reason 30)
  bool branches = false;           // branch handling; only the defaults set it
};
order_validation_switches& order_validation_settings();

bool order_validate_loop_order(loop_nest_tree* tree, full_stmt_states& states, order_statement_owners& owners,
                               int32_t first, int32_t last, int32_t loop_count);
// The iterations the last validation ran.
int32_t order_validation_iterations();

// The parts of the validation.
// True when a block IF with an ELSE IF holds statements whose levels or decision levels differ
// from its IF's.
bool order_elseif_modes_differ(const full_stmt_states& states, int32_t first, int32_t last);
// In the first iteration: true (and s serial, reason 30 on its innermost loop) when the constant
// trip counts of s's parallel loops multiply to less than the innermost loop's minvector.
bool order_min_iterations_test(int32_t iteration, int32_t s, full_stmt_states& states,
                               const order_statement_owners& owners);
// (upper - lower + 1) / step of a DO loop with constant bounds (truncated, a missing or unknown
// step counts 1); -10 when a bound is not constant or the step is 0.
int32_t order_constant_trip_count(const block_record* loop);
// Statements of state 10 without the forward-substitution mark in a loop whose other statements
// are serial become serial; true when one did.
bool order_demote_lone_output_only(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                   int32_t last);
// Branch handling (sw_order_branches): serial execution of the nest when a jump skips an anti
// dependence's sink, and common forms over the region a jump spans.
void order_branch_serialize(int32_t first, int32_t last, full_stmt_states& states);
void order_branch_regions(full_stmt_states& states, int32_t first, int32_t last);

// Back to the start state (tests start each case clean).
void order_validate_module_reset();

}  // namespace lor
