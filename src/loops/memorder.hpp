// Memory-management loop order: the current order of the nest's loops (loop numbers of the
// reference data, 1 outermost), how far a loop may move by its composite dependence direction,
// the moves themselves (through the perfect-nesting moves), and the ranked choices the two
// memory-management algorithms start from.
//
// A move that the dependences forbid is never made: callers test memorder_can_be_innermost
// first and keep the order when it fails; a direct misuse of memorder_make_innermost is the
// internal error "Cannot make loop innermost." (which stops the run). A move the perfect-nesting
// module refuses leaves the order arrays as they were.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "loops/memory_management_data.hpp"

namespace lor {

struct memorder_state {
  bool initialised = false;
  std::array<int32_t, mem_max_loops + 1> position_loop{};  // position -> loop
  std::array<int32_t, mem_max_loops + 1> loop_position{};  // loop -> position
  // The nest's loops stay in their order: an index may be read after its loop and some loop may
  // run no trip, so a loop moved in or out would leave its index another final value.
  bool order_fixed = false;
};
const memorder_state& memorder();

void memorder_module_init();
bool memorder_initialised();
void memorder_clear_initialised();
// Back to the start state (tests start each case clean).
void memorder_module_reset();
// Order arrays to the identity.
void memorder_init();
bool memorder_all_reductions(int32_t k);
int32_t memorder_outermost_position(int32_t k);
// memorder_outermost_position (k) when that lies inside p, else p + 1.
int32_t memorder_outermost_position_after(int32_t p, int32_t k);
// Moves loop k out to position p; false when the nest refused the move (nothing changed).
bool memorder_move_out(int32_t k, int32_t p);
bool memorder_move_out_fully(int32_t k);
bool memorder_can_be_innermost(int32_t k);
// The same, false for a concurrent loop while concurrent loops are to be kept.
bool memorder_can_be_innermost_kept(int32_t k);
// Makes loop k innermost; false when the nest refused the move.
bool memorder_make_innermost(int32_t k);
bool memorder_interleavable(int32_t k);
bool memorder_no_backward(int32_t k);
// The ranked selections (0: none).
void memorder_best_reductions(int32_t& first, int32_t& second);
void memorder_best_stride_1(int32_t& first, int32_t& second);
using memorder_four = std::array<int32_t, 4>;
memorder_four memorder_best_missing();
memorder_four memorder_best_non_1d_missing();
memorder_four memorder_best_appearances();
memorder_four memorder_best_non_1d_appearances();

// One loop of a tie on unit-stride references, in ranked order.
struct memorder_tied {
  int32_t loop = 0;
  bool concurrent = false;  // its kind code is concur
  int32_t trip = 0;         // its block's trip-count word
};
// The tie rule: the first result among two or more tied loops.
int32_t memorder_tie_choice(const std::vector<memorder_tied>& tied);

// Whether the switch that keeps concurrent loops where they are is on: the letter o of -machine
// (off by default).
bool memorder_keep_concurrent_loops();

}  // namespace lor
