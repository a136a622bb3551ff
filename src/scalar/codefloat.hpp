// Codefloat: code floating of loop invariants.
//
// Work whose value cannot change while a loop runs is computed once, in front of the loop, into a
// compiler temporary; a store into a fixed location goes through a temporary that is written back
// after the loop; an invariant assignment to a scalar that the loop assigns nowhere else moves in
// front of the loop. Inner loops go first, so floated code may float further out. This module
// holds the phase driver and the analysis of one loop (exits, modified and exposed variables,
// pointer aliasing, control context, the table of invariant candidates); codefloat_hoist chooses
// the candidates and rewrites the loop (codefloat_loop.hpp holds the state both share).
//
// Safety rules beyond the basic invariance test: every call in a loop makes each address-taken
// variable count as modified; in a loop that can be left early, stores and candidates that may
// fault stay in the loop; a read through a pointer asks for the zero-trip guard at every level;
// the aliased mark of a volatile symbol is never cleared between loops.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void codefloat_phase();

// Stores the value into count words, stride words apart, from base (no phase calls it).
void codefloat_strided_fill(std::intptr_t* base, int32_t count, int32_t stride, std::intptr_t value);

}  // namespace lor
