// Unrolled reductions: carrying out one accepted unroll candidate.
//
// The candidate's loop is unrolled by the statement unroller; a remainder of a loop unrolled by
// more than 8 is unrolled again by 2, and a remainder that runs at most once (amount 2) becomes a
// guarded single trip. A reduction loop (kind 6) whose body is one reduction statement
// v = v op REDUCTION(f(...)) over the dot product (174), the sum (638) or the product (520) gives
// the copies of that statement partial results p1 .. p(A-1), set to the neutral value before the
// loop and combined into v after it: v = v op (p(A-1) op (... op p1)).
// A C loop whose body is one floating sum into an automatic scalar whose address is never taken,
// v = v + X or v - X (in a concurrent loop the reduction v = C_REDUCTION<SUM(v, X)>), with X free
// of v, calls and updates, is split the same way where the loop lets floating sums be reordered
// (roundoff 2 and above): its plain copies no longer wait on each other's additions.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct unroll_candidate;

// Unrolls the candidate's loop by its amount with its method.
void unroll_apply_candidate(const unroll_candidate& record);
// False when the loop is a reduction loop of the form above (its statement, variable, code and
// operator are then recorded for the split); true otherwise, always for kinds other than 6.
bool unroll_reduction_mismatch(block_record* loop);
// Gives the copies of the recorded reduction statement their partial results.
void unroll_split_reduction(block_record* loop, int32_t amount);
// Every symbol reference (operators 1 to 4) of the tree naming the old symbol names the new one.
void expr_rename_symbol(int32_t old_symbol, int32_t new_symbol, expression_node* tree);

}  // namespace lor
