// Loopexit: counted WHILE loops into DO loops.
//
// C loops that the front end does not express as DO loops reach the IR as WHILE loop blocks (kind
// 2, a WHILE head of kind 60 holding the continuation test, an END WHILE of kind 61). Where the
// test compares a variable that the loop steps by a constant with a bound the loop does not
// change, the loop becomes a DO loop (kind 1: DO 39 over the control chain, END DO 41) with the
// variable as index, its value as the initial value and the bound as the limit, so that the later
// phases treat it as counted; the increment statement goes. The loop is printed as a C for loop
// over the same test (`for ( ; i<n; i++ ) {`).
//
// A loop stays as it is when a statement leaves it (early exit), when the test is no relation of
// a stepped variable with an invariant bound, when its variables have their address taken, when
// the loop assigns the bound or a second time the variable, uses the variable after its increment,
// or has joins or branches after the increment. A comparison in an unsigned type gets a guard IF
// on a copy of the test (block flag 0x4000000), since the adjusted limit could wrap.
//
// A pointer that steps through memory becomes an index into it: with long temporaries T1 (the
// distance to the bound) and T2 (the index), `*p` becomes p[T2], other uses of p become &p[T2],
// and after the loop p = p + (T1 + 1). Only pointers stepped by 1 or -1 are converted, and always
// inside a guard IF on a copy of the test, so that a loop that does not run leaves p alone.
//
// The phase runs only when the unit's scalar level is 2 or more (bit 0x800 of the root block's
// flag word D), and converts only loops that carry that bit themselves, inner loops first.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase: no arguments, no result.
void loopexit_phase();
// Converts one WHILE loop block, or leaves it; true when it was converted. Stores through pointers
// must have their base references turned into uses (stmt_walk_assignment_targets(1)) as the phase
// does around its walk.
bool loopexit_convert_loop(block_record* loop);

// Back to the start state (tests start each case clean).
void loopexit_module_reset();

}  // namespace lor
