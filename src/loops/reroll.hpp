// Reroll: hand-unrolled loop bodies back into loops of step 1.
//
// An innermost serial DO loop (block kind 1, flag word 14 bits feature_scalaropt_2 and
// feature_roundoff_1) with a constant step s, 1 < s < 100, whose body is s copies of the same
// work, each shifted by one in the loop index, becomes a loop of step 1 over the first copy. Two
// shapes: s groups of g statements, each group the previous one shifted; and one reduction
// v = v + t1 + ... + ts whose terms are shifted copies of t1. The upper bound becomes the trip
// count times s (plus the lower bound less 1), message 70139 on the DO statement; a rerolled
// reduction also gets 70001 on its statement. Anything that does not match leaves the loop alone.
//
// A loop without a step cell is tried through its parent instead. That path changes the order
// of the copies against the inner loop's trips, so it takes only bodies whose inner loop controls
// do not mention the index and whose written symbols are arrays each copy touches in its own
// rows (first subscript the index plus one constant). Constant bound arithmetic that leaves 32
// bits leaves the loop unchanged; so do derived index variables (k = i + 1), whose value after
// the loop would change, and reductions whose terms may reach the accumulator through a pointer.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase over the current unit.
void reroll_phase();
// One loop, as the phase examines it; whether it was rerolled.
bool reroll_try_loop(block_record* loop);

}  // namespace lor
