// Index IFs: the IF statements of a counted loop whose outcome is settled in its first or last
// iterations, and how many iterations could be peeled off at either end.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// Marks (first scratch word 1) the logical IF, block IF and ELSE IF statements of the loop whose
// condition is false in the first or last iterations (at most the peel limit in all) and raises
// leading and trailing to those counts. False, both counts 0, when nothing was marked or the loop
// is not a DO-like loop with integer bounds and a constant integer step.
bool doloop_mark_index_ifs(block_record* loop, int32_t& leading, int32_t& trailing);

}  // namespace lor
