// Iftointrinsic: IF statements that only keep the larger or the smaller of two values become one
// assignment calling MAX (464) or MIN (474), reported with message 70151:
//   1. IF (L rel R) L = R                       -> L = MAX/MIN(L, R)
//   2. IF (a rel b) THEN x = a ELSE x = b END IF -> x = MAX/MIN(a, b)
//   3. x = a; IF (a rel b) x = b                 -> x = MAX/MIN(a, b)
// A guarded assignment comparing two absolute values is not rewritten: its IF gets an operator-79
// annotation (condition left, L = absmax/absmin(L, R) right) and statement flag 0x2000. So does
// IF (L rel R) { L = R; K = V; ... }, the extreme with its locations: L = 385/386/391/392(L, R,
// K, V, ...). After shape 2, a copy y = x of its target that the C layer made for y = c ? a : b
// takes the call itself.
//
// A rewrite is made only where the result cannot differ from the IF: no label inside the guarded
// body is entered from outside, the common C type of the two values keeps both, floating
// comparisons only where the block permits ordered floating folds, and for shape 3 only when the
// comparison cannot read what the first assignment stored.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// The phase over the current unit.
void iftointrinsic_phase();

// Whether the intrinsic code is one of the absolute-value intrinsics.
bool iftointrinsic_is_abs_intrinsic(int32_t code);

// Shape 3's check of the IF after an assignment: its body is one assignment followed by the IF's
// end (END IF for a block IF, the end of a logical IF otherwise). True when it fits; block_if and
// body receive whether the IF is a block IF and the body assignment.
bool iftointrinsic_shape3_if_fits(statement_record* if_stmt, bool& block_if, statement_record*& body);

// Clears the module's working values (also done at the start of the phase).
void iftointrinsic_reset();

}  // namespace lor
