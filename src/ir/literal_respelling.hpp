// Respelling of literal constants (module Typecasting).
//
// A numeric literal is a constant symbol whose name is the literal's text. When such a constant
// is wanted in another type, the literal is spelled anew instead of being wrapped in a conversion
// call: 12 becomes "12." for a single real and "12D0" for a double real, 1.5E2 becomes "150" for an
// integer. A single-precision literal that is not a whole number is widened only when the mode
// word of the last typecasting call has bit 0x100.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Whether the operand (an integer constant or a reference to a literal constant symbol) can be
// respelled for the target type (14, 17, 18, 19); symbol receives the new constant, 0 when the
// operand fits unchanged.
bool literal_can_respell(const expression_node* operand, int32_t target_type, int32_t& symbol);
// The new constant symbol for the target type, 0 when the constant fits unchanged, -1 when it
// cannot be respelled. A target other than 14 and 17..19 is the internal error
// "Bad intrinsic expr_type".
int32_t literal_respell(int32_t constant_symbol, int32_t target_type);
// The constant symbol of the integer text of a real literal (p the point's position, x the
// exponent letter's, both 1-based; p 0 without a point). -1 when the text would be unreasonably long.
int32_t literal_real_to_integer_text(const char* text, int32_t length, int32_t point, int32_t exponent);
// Whether the literal is a whole number: L is the position of its last non-zero digit before the
// exponent letter (0 none).
bool literal_is_whole(const char* text, int32_t length, int32_t point, int32_t exponent, int32_t last_nonzero);

}  // namespace lor
