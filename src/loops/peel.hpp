// Peel: peeling of the first trip of a loop to remove wrap-around index variables.
//
// A wrap-around variable is an integer scalar v that the body of a DO loop assigns from the index
// (v = i + c, the index once and with a plus sign, c built from constants and integer scalars the
// body does not assign) and also reads before that assignment: on every trip but the first it
// holds the previous trip's value. The first trip is copied before the loop with the index
// replaced by the lower bound, the loop starts one step later, and inside it the reads of v
// before its assignment become f - step, the reads after it f itself (f the defining expression).
// A loop that may run no trips gets the copy and the loop under IF (upper >= lower), <= for a
// negative step. One variable generation is peeled per cycle: a candidate whose definition reads
// another candidate waits for the next cycle.
//
// Messages: 80153 once per peeled loop (its DO statement), 80162 on each copied statement, 80001
// on each loop statement whose reads were changed, 80163 on the guard IF; 230561-230563 when the
// loop has no index, or a step that is not constant, or zero. Not peeled, without a message:
// bodies of exactly two or more than 25 statements, bodies with a way out other than the loop's
// end, bodies with a call, candidates whose variable or whose expression's scalars may be reached
// through an address, and a constant lower bound whose next trip leaves 32 bits.
#pragma once
#include <cstdint>

#include "ir/stmtutil.hpp"

namespace lor {

struct block_record;

// The largest body peeling examines.
constexpr int32_t peel_max_body_statements = 25;

// The phase over the current unit.
void peel_wraparound_phase();
// One loop, as the phase examines it; whether at least one trip was peeled.
bool peel_loop(block_record* loop);

}  // namespace lor
