// Safeops: signed 32-bit arithmetic that reports overflow instead of wrapping, and the value
// range of each integer type code.
//
// Each operation stores its result into out and answers whether it is valid; on failure out keeps
// its old value unless stated. Nothing traps or wraps: overflow and division by zero answer false.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

bool safe_add(int32_t& out, int32_t a, int32_t b);
bool safe_subtract(int32_t& out, int32_t a, int32_t b);
bool safe_multiply(int32_t& out, int32_t a, int32_t b);
// Truncates toward zero; false for b = 0 and for the smallest integer divided by -1.
bool safe_divide(int32_t& out, int32_t a, int32_t b);
bool safe_negate(int32_t& out, int32_t a);
// base to the power exponent; false for a negative exponent or on overflow; exponent 0 gives 1.
bool safe_power(int32_t& out, int32_t base, int32_t exponent);
// The greatest common divisor of |a| and |b|; gcd(a, 0) = |a|, gcd(0, 0) = 0. The one value that
// does not fit, 2147483648 (from the smallest integer and 0 or itself), is the smallest integer.
int32_t safe_gcd(int32_t a, int32_t b);
// The least common multiple a * (b / gcd(a, b)); false when the division or the product fails
// (so always for a = b = 0).
bool safe_lcm(int32_t& out, int32_t a, int32_t b);
// out := the value of the leading decimal digits (0 for none); stops at the first character outside
// 0..9 with true. False when the value exceeds the largest integer: out then holds the value of the
// digits before the one that overflowed.
bool safe_parse_decimal(int32_t& out, counted_string digits);
// Whether the code is an integer type code (11 to 16) and the value lies within its range.
bool safe_is_representable(int32_t type_code, int32_t value);

// Fills the range tables from the byte sizes of the integer type codes: 1 and 2 bytes their own
// ranges, 4 bytes and more the 32-bit range, a code without a fixed size an empty range.
void safe_module_init();
// Sets the module's initialised flag only.
void safeops_module_init();
bool safeops_initialised();
// Back to the state before any initialiser ran (tests).
void safeops_module_reset();

}  // namespace lor
