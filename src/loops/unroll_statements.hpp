// Unrollstatements: one DO loop rewritten so that each trip does `amount` trips of the old one,
// with a remainder loop after it for the trips left over. The copies are placed whole one after
// another (plain), or each assignment is followed by its own copies (interleaved), the scalars and
// expanded arrays they define getting fresh copies per trip. In every copy the index becomes
// index + k * step and the loop's iteration number the one the copy stands for.
//
// Messages: 160411 "Loop unrolled #1 times to improve scalar performance." on the DO statement,
// 160410 "Cleanup-loop for loop unrolling added." on the remainder unless one trip is left over;
// inner loops of an unrolled loop with an unknown trip count get the class 11 / 26 marks.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t msg_loop_unrolled = 160411;
constexpr int32_t msg_unroll_cleanup_loop = 160410;

// Unrolls the loop by the amount; remainder receives the remainder loop or nil. Nothing happens
// without a loop, for an amount below 2, for a loop guarded by an unsigned trip test and for a
// loop whose counts ("tc#", "utc#", "ci#") are read outside it (an induction's closed form in an
// enclosing loop would read the count of the unrolled loop). The spare flag has no effect.
void unroll_statements(block_record* loop, int32_t amount, block_record*& remainder, bool interleave,
                       int32_t group_size, bool spare);
// Marks the inner loops of the first-child chain (class 11; 26 for concurrent ones); true when a
// concurrent inner loop (kind 4 or 5) was met.
bool unroll_report_inner_loops(block_record* loop);
// The first and last statement of the innermost loop of the first-child chain.
void unroll_innermost_range(block_record* loop, statement_record*& first, statement_record*& last);
// Deletes the copied targets that nothing jumps to.
void unroll_drop_copied_labels(statement_record*& first, statement_record*& last);
// Whether a statement of the body references a scalar of type 4.
bool unroll_body_has_type4_scalar(block_record* loop);

}  // namespace lor
