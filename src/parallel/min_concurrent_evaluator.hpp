// Minconcurrentevaluator: whether a loop has enough work to be worth running concurrently.
//
// The work W of one iteration is the weighted work of the body (par_estimate_work): an IF's
// branches are averaged, an inner loop's work is multiplied by its trip count (or the default
// trip count, switch_block.default_trip_count, when that is not a constant), and the work of the
// statements between a WAIT SYNC and its SEND SYNC (with 8 for each wait or early send) is taken
// off. W is compared, alone or times the trip count N, with the loop's threshold T (its
// minconcurrent word, kernel option 57). The answers: concurrent; serial; or concurrent under the
// run-time condition N > T / W, normalised by fixexpr_normalise.
//
// W, W x N and T are compared in signed 64 bits: a W of 0 or less (more synchronized than plain
// work) answers serial.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// 1 (concurrent) or 0 (serial). With 1 the condition is nil or the run-time condition under which
// the loop is to run concurrently; with 0 it is nil. The loop's original_loop_record receives W.
int32_t mincon_evaluate(block_record* loop, expression_node*& condition);
// The loop's trip count from its DO cells, simplified: ((upper - lower) + step) / step, or
// (upper - lower) + 1 without a step; nil for a loop without bounds. All parts are copies.
expression_node* mincon_trip_count_expr(const block_record* loop);
// The estimated trip count: the block's estimate (block_number_word) when it is above 0 and the
// option word lets it be used (found), else the default trip count; without `upper` an estimate
// above the default is not used either.
int64_t mincon_estimate_trip_count(const block_record* loop, bool& found, bool upper);
// W of the last evaluation that estimated it (tests read it).
int64_t mincon_last_work();
// Back to the start values (tests start each case clean).
void mincon_module_reset();

}  // namespace lor
