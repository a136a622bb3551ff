// Loop blocking: strip-mining of one loop L of a nest into strips of a block size B, with the
// loop over the strips (the block loop) wrapped around the nest's outermost loop N.
//
// Serial form (L of kind 1, 3, 6, 7): the block loop is a DO over L's trip count stepping by B;
// the first strip takes the leftover iterations ((count - 1) mod B + 1), every later one B; the
// strip's start and end live in temporaries the block loop updates, so the iterations keep their
// order. Concurrent form (L of kind 4, 5): the block loop is a DOALL over L's bounds stepping by
// B x step and L runs from the block index to MIN(upper, index + B - 1) (MAX for a loop that
// counts down), the last strip being the short one; L becomes serial (kind 4) or vector (kind 5).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The entry. B below 2 takes the size expression (nil: nothing happens) as the block size; the
// cleanup loop is always nil. Nothing changes when blocking does not pay or cannot be done.
void blocking_strip_mine(block_record* l, block_record* n, int32_t b, block_record*& cleanup,
                         const expression_node* size, bool exact_trip, bool private_arrays);
// False when blocking would not pay: with a constant trip count T, T <= B (exact) or 2T/3 <= B;
// else the same tests on a usable trip estimate above 0; true otherwise.
bool blocking_worth_it(const block_record* loop, int32_t b, bool exact_trip);
// 1 the serial form, 2 the concurrent form; any other kind is the internal error "Blocking:
// Unexpected block type." (which stops the run).
int32_t blocking_select_mode(const block_record* loop);
// Whether the tree's "ci#" nodes of L changed: each becomes a copy of the replacement.
void blocking_replace_iteration(expression_node*& holder, const block_record* l, const expression_node* replacement,
                                bool& changed);
// Expanded arrays (scalar expansions numbered above the count the phases started with) used in L:
// an extra subscript "ci#"(O) + 1 (extended dimension), or a local of the block loop O.
void blocking_expand_arrays(block_record* l, block_record* o);
void blocking_privatize_arrays(block_record* l, block_record* o);
// Whether the subscript reads L's index or names L's iteration (not looking into member,
// subscript or call nodes).
bool blocking_subscript_uses_loop(const expression_node* subscript, const block_record* l, int32_t index);
// Reduction nodes (191 to 194, 217) of L's statements that name L name O.
void blocking_retarget_reductions(block_record* l, block_record* o);

}  // namespace lor
