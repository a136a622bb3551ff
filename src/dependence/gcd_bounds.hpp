// The gcd and bounds test of one subscript position in which both references vary with the index
// of a single loop, and its prover of negative values.
//
// The subscripts are a1*i + b1*U1*i + k1 against a2*i' + b2*U2*i' + k2 (k1, k2 the constant
// entries, a constant and one symbol times its coefficient). Directions are by iteration order:
// "<" when the first reference's iteration comes first. The test removes a direction only when it
// is proven impossible: by the gcd of the coefficients, or because the difference of the two
// subscripts lies outside its bounds over the loop for that direction. All arithmetic is in 64 bits;
// a value outside 32 bits ends the test with the mask unchanged.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;

// k1, k2 the two forms' constant entries, e1, e2 their entries at the loop's level; `mask` the three
// direction bits at that level (1 "<", 2 "=", 4 ">"), narrowed in place (0: independent). With
// `identical`, equal subscripts with a non-zero integer coefficient keep "=" only. The side is
// accepted and not used.
void dep_gcd_bounds_test(const subscript_forms_entry& k1, const subscript_forms_entry& k2, const subscript_forms_entry& e1,
                         const subscript_forms_entry& e2, block_record* loop, int32_t side, std::uint32_t& mask,
                         bool identical);

// gcd(|a|, |b|), with gcd(0, b) = |b|.
int64_t dep_gcd(int64_t a, int64_t b);
// Clears "<" when `first`, else ">".
void dep_drop_carried(std::uint32_t& mask, bool first);

// Whether k + m1*form1 + m2*form2 + c3*t3 + c4*t4 is proven below 0 (t3, t4 symbols; a zero
// multiplier or coefficient drops its part). A form takes part only when it is a constant plus at
// most one symbol; one remaining symbol is decided by the refutation of a relation on it, two with
// opposite coefficients by the refutation of their order (questions: an undecided answer may be
// recorded as a run-time question).
bool dep_prove_negative(bool questions, int64_t m1, const subscript_form* form1, int64_t m2,
                        const subscript_form* form2, int64_t k, int64_t c3, int32_t t3, int64_t c4, int32_t t4);

}  // namespace lor
