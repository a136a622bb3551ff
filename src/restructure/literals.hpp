// Literals: the values of typeless literals, based forms (B'101', '17'O, Z'FF') and character
// forms ('abc', 'ab'L, 3Habc), and the doubling helpers for quote characters.
#pragma once
#include <cstdint>

#include "ir/typed_constant.hpp"

namespace lor {

void literals_module_init();
bool literals_initialised();
// Back to the start values (tests start each case clean).
void literals_seam_reset();

// The value of a literal symbol written in a based form: the digits in quotes with the base letter
// before or after (B or b 2, O or o 8, X, x, Z or z 16), in the type's byte size. False for any
// other text, including a quoted form with no digits; the buffer is then left as it was.
bool literal_based_value(typed_constant& buffer, int32_t symbol, int32_t type_code);
// The value of a character literal symbol: 'chars' or "chars" (letter H), 'chars'L with a letter, or
// nLchars. H pads the type's width with blanks, L with zero bytes, R gives the radix-256 value
// (false while the R-form switch is on). False for any other letter or text.
bool literal_character_value(typed_constant& buffer, int32_t symbol, int32_t type_code);

// The length of the text plus the number of occurrences of c in it.
int32_t literal_doubled_length(const char* text, int32_t length, char c);
// Copies the source into the destination from the position (0-based), writing every c twice; the
// destination must hold literal_doubled_length characters from the position.
void literal_double_char(const char* source, int32_t length, char* destination, int32_t position, char c);
// In place, every pair cc becomes one c; the new length is stored.
void literal_undouble_char(char* text, int32_t& length, char c);

}  // namespace lor
