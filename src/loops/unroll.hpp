// Unroll: the loop unrolling pass and the choice of the unroll amount.
//
// The pass gives every loop of the unit a candidate record (block-tree pre-order), chooses an
// amount and a method for each, and unrolls the candidates that have both (unrolled_reductions.hpp,
// which calls the statement unroller of unroll_statements.hpp). Refusals are message 230558,
// "Unrolling of this loop was not done because #1 #2.", with two fixed texts.
//
// The amount: a fixed sequence of refusal checks on the loop's flags, bounds and place in the
// nest, a scan of the body, then the weighted operation count of the body against the loop's
// UNROLL2 budget, capped by its UNROLL limit and by 100; a constant trip count is unrolled
// completely when twice the amount reaches it, else the amount moves to a divisor of the trip
// count within 35 %. Trip counts, amounts and the divisor search are 32-bit and checked.
//
// The interleaved method asks for a mark that every dependence of the loop has the direction =.
// The loop bits the amount choice was to read for it (0x100000, 0x200000 of flag word 11) are
// loop serialization's in this IR, with other meanings, so the choice selects the plain method.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;
struct unroll_candidate;

constexpr int32_t msg_unroll_not_done = 230558;
constexpr int32_t unroll_no_cap = 999999999;

// The phase over the current unit.
void unroll_loops_phase();
// Loop blocks of the sibling list and below: kinds 1 and 3 to 7 (WHILE loops do not count).
int32_t unroll_count_candidates(block_record* first);
// Walks the same tree and order, initialising record 1, 2, ... of `records` per loop (the counter
// is the last number used); a WHILE loop is reported.
void unroll_fill_candidates(int32_t& counter, block_record* first, unroll_candidate* records);
// The third stage of the pass over records 1..n.
void unroll_apply_all(unroll_candidate* records, int32_t count);
// The statement-tree rewrite of the interleaved candidates (behind a switch no option sets).
void unroll_prepare_interleave(unroll_candidate* records, int32_t count);

// Chooses the amount and method of the record's loop (analysis: the loop that supplies the DO
// control, the trip estimate and the compiler threshold; nil for the record's own loop).
void unroll_choose_amount(unroll_candidate& record, int32_t cap_maximum, int32_t cap_budget, int32_t cap_threshold,
                          block_record* analysis);
// The refusal checks in their order; true when the loop is refused (amount then 0).
bool unroll_refusal_checks(block_record* loop, int32_t& amount, block_record* analysis);
// The size heuristic: the amount, 1 when refused.
int32_t unroll_heuristic(block_record* loop, int32_t amount_given, int32_t cap_maximum, int32_t cap_budget,
                         int32_t cap_threshold, block_record* analysis);
// The twenty intrinsics too expensive to unroll over.
bool unroll_intrinsic_is_expensive(int32_t code);
// Whether the divisor divides the trip count, in checked 32-bit arithmetic (false for 0).
bool unroll_divides_exactly(int32_t trip, int32_t divisor);
// Whether the back-end compiler will unroll the loop: no inner loop, and the smaller of its
// threshold and the cap above the weighted count.
bool unroll_compiler_will_unroll(const block_record* analysis, int32_t count, int32_t cap_threshold);
// The last statement of the body that counts: backwards from before `last`, over ends of loops
// (41, 61), CONTINUE, null, kinds outside 0..127 and targets with fewer than two predecessors.
statement_record* unroll_last_body_statement(statement_record* first, statement_record* last);

// The fixed texts of the refusals, in the order of the checks (26 pairs).
struct unroll_refusal_text {
  const char* first;
  const char* second;
};
extern const unroll_refusal_text unroll_refusal_texts[26];

}  // namespace lor
