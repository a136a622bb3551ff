// Integer powers of typed constants: x ** n for a typed constant x ('I' 1, 2, 4; 'R' 4, 8; 'C' 8, 16)
// and a 32-bit exponent n, by binary powering, with the special bases 0, 1 and -1 and complex
// powers by the ratio method. The conventions are those of the folding (typed_constant.hpp).
#pragma once
#include <cstdint>

#include "ir/typed_constant.hpp"

namespace lor {

// valid: the letter and size are accepted (else nothing is written); ok: a result was written,
// as a whole buffer. Integer powers wrap in 32 bits and are cut to the size; a negative exponent
// of an integer of magnitude 2 or more gives 0; 0 ** n gives 1 for n < 0, for 'I' and for 'R'.
// Real and complex arithmetic is done in the precision of the real or of the parts.
void const_int_power(const typed_constant& x, const int32_t& exponent, const type_letter& letter, const int32_t& size,
                     bool& valid, bool& ok, typed_constant& result);

// The two halves of a complex of 8 bytes (single parts) or 16 bytes (double parts), and back; a join
// writes only the complex's own bytes.
void complex_split_single(const typed_constant& value, float& re, float& im);
void complex_split_double(const typed_constant& value, double& re, double& im);
void complex_join_single(float re, float im, typed_constant& value);
void complex_join_double(double re, double im, typed_constant& value);

}  // namespace lor
