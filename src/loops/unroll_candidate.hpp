// Unroll candidate: the record of one loop considered for unrolling. The unrolling pass keeps one
// per loop of the unit, the choice of the unroll amount fills it and the unrolling of a candidate
// carries it out; the srlcd loop treatment and the outer-loop unrolling of memory management build
// single records and pass them to the same amount choice.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

struct unroll_candidate {
  block_record* loop = nullptr;
  // 0 before the choice and after a refusal by the loop checks; otherwise the number of body
  // copies the new loop holds (1: not unrolled).
  int32_t amount = 0;
  int32_t method = 0;        // unroll_method_*
  int32_t index_symbol = 0;  // the loop's index variable
  // The DO statement's own bound expressions, shared with it: never disposed through the record.
  expression_node* lower_bound = nullptr;
  expression_node* upper_bound = nullptr;
  bool lower_is_one = false;  // the lower bound folds to 1
  bool lower_known = false;   // the lower bound folds to a constant
  bool upper_known = false;
  bool trip_known = false;    // the trip count folds to a constant
  int32_t lower_value = 0;    // the constants, when known
  int32_t upper_value = 0;
  int32_t trip_count = 0;
  bool complete = false;      // unrolled completely: the amount is the trip count
  bool caller_flag = false;   // the caller's own flag, carried through the choice unchanged
};

enum : int32_t {
  unroll_method_none = 0,         // no method selected yet
  unroll_method_not_unrolled = 1,  // a reason was reported, or the loop was passed over
  unroll_method_plain = 2,        // the copies follow one another
  unroll_method_interleaved = 3,  // the copies of each statement follow that statement
};

// Sets the loop and clears every other field.
void unroll_candidate_init(unroll_candidate& record, block_record* loop);

}  // namespace lor
