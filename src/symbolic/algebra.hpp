// Algebra: the normaliser of the symbolic algebra.
//
// Brings an integer or real expression tree into one canonical shape, in place, so that two
// expressions equal by algebra become structurally equal with equal signatures. The stages run in a
// fixed order: prepass, fold, atom test, rewrite, fold, rotate, sort, fold, unify, fold. The
// caller's root may change; dropped nodes are freed. The context word holds option bits (0x7ffff
// is the usual value); bit 0x40 removes wrapper nodes around expressions of any type.
#pragma once
#include <cstdint>

#include "symbolic/algebra_base.hpp"

namespace lor {

// The context word most callers pass.
constexpr int32_t alg_context_default = 0x7ffff;
// Context bit: wrapper nodes (55) are removed whatever the type.
constexpr int32_t alg_context_drop_wrappers = 0x40;

// Clears every signature of the tree, then runs the stages. Always false: the normaliser does not
// fail (callers treat true as a failure to normalise).
bool alg_normalize_expr(alg_cell root, int32_t context);
// The stages alone, for trees whose signatures are valid.
bool alg_normalize_stages(alg_cell root, int32_t context);
// Stage 1: unary signs, subtraction, integer relations to the e >= 0 form, named constants,
// wrappers, and the simplification of intrinsic calls.
void alg_prepass(alg_cell root, int32_t context);
// True for symbol references, loop quantities, literals and infinities; `other` for the
// call-like operators 43, 44, 45, 54, 55, 63, 64, 65, 69; false otherwise.
bool alg_is_atom(const expression_node* node, bool other);
// Normalises and, when the result is an integer literal, stores its value and returns true;
// otherwise stores 0 and returns false. The first clears the signatures first.
bool alg_normalize_read_integer(alg_cell root, int32_t& value, int32_t context);
bool alg_normalize_read_integer_stages(alg_cell root, int32_t& value, int32_t context);

// The start-up of each input file: the initialised flag set, the trace words cleared.
void algebra_module_init();
bool algebra_initialised();
// Back to the start values (tests start each case clean).
void algebra_module_reset();

}  // namespace lor
