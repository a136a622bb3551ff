// Number texts: floating-point values between Fortran-like text in fixed-length fields and binary, and
// single floating-point operations named by a character, all in double precision.
//
// A value slot is 8 bytes (a double); an integer or single-precision value in a slot uses its
// first 4 bytes. A double-precision exponent may be written with D or d.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t real_text_max = 511;  // longest text real_from_text reads

// For a length of at most 511: the characters up to the length or the first blank, each D or d
// turned into e, read with atof into the result. A longer text leaves the result unchanged.
void real_from_text(double& result, const char* text, const int32_t& length);

// Formats the value: kind 0 the single in the slot's first 4 bytes as "%.6E"; kind -1 the double as
// "%.15E" with its first E made D; any other kind k as "%.15E_k". Copies the text into the field,
// blank-padded or cut to field_length, and sets field_length to the text's length, which it returns.
int32_t real_to_text(const double& value, char* field, int32_t& field_length, const int32_t& kind);

// a op b for op in + - * / < > = (comparisons give 1.0 or 0.0); false for division by zero and
// for any other operator, leaving the result alone.
bool real_binary_op(double& result, const double& a, const double& b, const char& op);

// One operation on x[0 .. count-1] named by a letter: - R r I F f d X N A D S; false for a square
// root of a negative value, for an unknown letter, and when count is below what the letter reads.
bool real_unary_op(double& result, const double* x, const int32_t& count, const char& letter);

// -1 negative (or comparing with nothing), 0 zero, 1 positive.
int32_t real_sign(const double& value);

// 1 within the single-precision range, 2 within the double range, 3 otherwise (NaN too).
int32_t real_range_class(const double& value);

// Truncation toward zero to a signed 32-bit integer; out of range and NaN give INT_MIN.
int32_t real_truncate_to_int32(double value);

}  // namespace lor
