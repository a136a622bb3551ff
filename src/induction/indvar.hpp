// Indvar: induction-variable recognition and substitution.
//
// For every qualifying DO loop L (outermost first) the phase finds the scalar integer variables
// that each iteration changes only by unconditional additive updates with loop-invariant steps
// (k = k + 2, k = 4 + k, k = (k + a) + b, k = k - c), then:
//   - every read of such a variable inside L becomes its closed form over the iteration numbers
//     (i#, 177) and trip counts (tc# 176, ut# 181) of L and of the loops inside it: outright when
//     the form is cheap, otherwise as a substituted pair (76: the old read left, the closed form
//     right) that the induction search later settles;
//   - the value at entry is a constant found before the loop, or a copy variable assigned right
//     after the assignment that gives it (or right before the DO statement when the backward
//     search stops without one);
//   - the final value is assigned right after the loop, its counts rewritten by temputil; when it
//     reads the count of an inner loop (a temporary assigned inside the loop) it is guarded by
//     IF (tc#(L) > 0 && ...) over the loops that enclose the counted ones, so that no count is
//     read before it is assigned.
// The update statements stay in the loop (flag 0x40); substituted reads get 0x80, initial-value
// copies 0x100.
//
// Safe forms: the backward search for the initial value stops at any statement that may change
// the variable otherwise (a call, a store through a pointer or into a pointer-based or
// equivalenced object, an input statement); volatile variables (flag 0x1000000, or a volatile C
// type, as a volatile typedef gives) are never candidates; a variable
// that the loop may reach through a pointer is dropped (the pointer-use sets of data flow).
//
// The general form: a step that reads inner-loop indices or other induction variables of the
// loop, or a nest whose inner bounds depend on enclosing indices, makes closed forms that are
// sums over iterations (the algebra's sum over iterations, loop by loop). They are computed in
// 64 bits and converted to the variable's type; a sum whose division needs more than two
// iteration factors (degree 3 and up), an inner count not shown non-negative, or a step reading a
// narrower induction variable leaves the variable as it is. The final value is assigned under
// IF (tc#(L) > 0 && ...): the sums are over L's iterations and read the inner counts.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The phase over the current unit.
void indvar_phase();

// The right-hand-side test of an update candidate: built from scalar reads of types not above
// the left-hand type (with allow_narrower; else exactly the default integer type), constants and
// the arithmetic operators 8 to 15 and 55 (and the value side of a substituted pair). An
// arithmetic operator without operands stops the run ("op has no sons").
bool indvar_expr_ok(const expression_node* e, int32_t lhs_type, bool allow_narrower);

// Back to the start values (tests start each case clean).
void indvar_module_reset();

}  // namespace lor
