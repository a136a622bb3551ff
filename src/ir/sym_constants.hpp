// Constant symbols made from literal texts. Every literal of a unit is a symbol of class 16 whose
// name is the literal's text in name space 6, so equal literals share one symbol; sym_constant
// fills in its type, length and, when it is known exactly, its integer value. Also the whole-number
// reading of numeric literals, the values of typeless literals and the lengths of quoted,
// Hollerith and typeless literals.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

// literal_kind codes with a rule of their own.
enum : int32_t {
  literal_integer = 2,
  literal_real = 3,
  literal_double = 5,
  literal_quad = 6,
  literal_complex = 7,
  literal_double_complex = 8,
  literal_quad_complex = 9,
  literal_true = 10,
  literal_false = 11,
  literal_hollerith_first = 12,
  literal_hollerith_last = 17,
  literal_typeless_first = 18,
  literal_typeless_valued_first = 23,  // 23..25 carry a value
  literal_typeless_valued_last = 25,
  literal_pointer = 28,
  literal_quoted = 29,
};

// The symbol of the literal text: found when a symbol holds it (whatever the kind), else made.
int32_t sym_constant(counted_string text, int32_t kind, int32_t& number, bool flag);
// A constant without a known value takes the integer the text denotes, when it is a whole number.
void sym_constant_set_value(counted_string text, int32_t& number);
// The integer a numeric literal denotes; ok false when it is not a whole number that fits. letter
// receives the exponent letter or a blank.
int32_t literal_text_to_int(counted_string text, std::uint8_t& ok, char& letter);
// The integer of the first count digits (positions past the text count as zeros); ok false on a
// non-digit or overflow, and the result 0.
int32_t literal_digits_to_int(counted_string digits, int32_t count, std::uint8_t& ok);
// The first letter after the start of a number, or a blank.
char literal_exponent_letter(counted_string text);
// Types a complex constant by the exponent letters of its parts.
void sym_complex_constant_type(counted_string text, int32_t& number);
// The integer type of an integer constant, setting its value.
int32_t sym_integer_constant_type(int32_t number);
// The value of a hex or octal literal.
void sym_typeless_constant_value(counted_string text, int32_t& number);
// Digit runs; true on a bad digit (reported with message 10011 or 10009) or on overflow.
bool literal_hex_digits_value(counted_string digits, int32_t& value);
bool literal_octal_digits_value(counted_string digits, int32_t& value);
int32_t literal_quoted_length(counted_string text);
int32_t literal_hollerith_length(counted_string text, int32_t kind);
int32_t literal_typeless_length(counted_string text, int32_t kind);
// Copies the text (at most capacity characters) and gives the length copied; returns false.
bool literal_copy_text(counted_string text, int32_t length, int32_t kind, char* buffer, int32_t capacity,
                       int32_t& buffer_length);

// Set once a Hollerith constant has been made.
bool sym_hollerith_seen();
void sym_constants_globals_init();

}  // namespace lor
