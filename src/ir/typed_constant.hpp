// Typed constants: compile-time values of up to 32 bytes, described by a type letter and a byte size
// that travel beside the buffer, with conversion between letters and sizes, reading of real literal
// text, and folding of unary and binary operators.
//
// Letters and sizes:   'I' signed integer 1, 2, 4 (two's complement)   'L' unsigned integer 1, 2, 4
//                      'R' real 4, 8 (IEEE single, double)             'C' complex 8, 16 (real part,
//                      then imaginary part, each a real of half the size)
// Every layout is low byte first, whatever the host. The value occupies the first size bytes.
//
// Every operation reports through ok: true when the letter, size and operator are supported and a
// result was made. With ok false the value or result is left unchanged (a conversion into a complex
// letter may already have cleared the bytes behind the value). Nothing traps: integer arithmetic
// wraps in two's complement (the smallest integer divided by -1 is itself, its remainder 0), and a
// real outside the 32-bit range converts to an integer as the smallest integer, as on x86.
//
// A result that an operation makes is written as a whole buffer: the value, then zero bytes.
#pragma once
#include <bit>
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t typed_constant_bytes = 32;

using type_letter = char;

struct typed_constant {
  std::uint8_t bytes[typed_constant_bytes] = {};
};

// --- Byte access, low byte first. Bytes outside the buffer read as 0 and are not written. ---

// The count bytes (0 to 8) at offset as an unsigned number.
std::uint64_t tc_load_bits(const typed_constant& value, int32_t offset, int32_t count);
// Stores the low count bytes (0 to 8) of bits at offset.
void tc_store_bits(typed_constant& value, int32_t offset, int32_t count, std::uint64_t bits);
// 32-bit word index (0 to 7), word 0 least significant.
inline std::uint32_t tc_word(const typed_constant& value, int32_t index) {
  return static_cast<std::uint32_t>(tc_load_bits(value, index * 4, 4));
}
inline void tc_set_word(typed_constant& value, int32_t index, std::uint32_t word) {
  tc_store_bits(value, index * 4, 4, word);
}
// A real of type R (float or double) at offset.
template <typename R> R tc_load_real(const typed_constant& value, int32_t offset) {
  static_assert(sizeof(R) == 4 || sizeof(R) == 8);
  if constexpr (sizeof(R) == 4) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(tc_load_bits(value, offset, 4)));
  } else {
    return std::bit_cast<double>(tc_load_bits(value, offset, 8));
  }
}
template <typename R> void tc_store_real(typed_constant& value, int32_t offset, R real) {
  static_assert(sizeof(R) == 4 || sizeof(R) == 8);
  if constexpr (sizeof(R) == 4) {
    tc_store_bits(value, offset, 4, std::bit_cast<std::uint32_t>(real));
  } else {
    tc_store_bits(value, offset, 8, std::bit_cast<std::uint64_t>(real));
  }
}

// --- 32-bit integer arithmetic of the folding: two's complement, wrapping, never trapping. ---

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline int32_t wrap_subtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline int32_t wrap_multiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline int32_t wrap_negate(int32_t a) { return static_cast<int32_t>(0u - static_cast<std::uint32_t>(a)); }
// The signed shift of the folding: left or right (arithmetic) by count; a negative count shifts the
// other way by its magnitude; the count is taken modulo 32.
int32_t int32_shift(int32_t a, int32_t count, bool left);
// The low bits of value sign-extended (or zero-extended) from byte size 1, 2 or 4 (4 and more: all of
// them; 0 and less: none).
int32_t sign_extend_bytes(std::uint32_t value, int32_t size);
std::uint32_t zero_extend_bytes(std::uint32_t value, int32_t size);

// --- Conversion. ---

// Whether the letter admits the size.
bool const_size_supported(type_letter letter, int32_t size);

// Converts the value in place; the bytes behind the new value become zero.
void const_convert(typed_constant& value, type_letter from_letter, int32_t from_size, type_letter to_letter,
                   int32_t to_size, bool& ok);
// The conversion into the complex letter: true when the from letter is 'C', 'I', 'L' or 'R' (the
// request is then handled, ok telling the outcome).
bool const_convert_to_complex(typed_constant& value, type_letter from_letter, int32_t from_size,
                              type_letter to_letter, int32_t to_size, bool& ok);

// One value as a typed constant of the to letter and size ('I', 'L' or 'R').
void const_from_signed(typed_constant& result, int32_t value, bool& ok, type_letter to_letter, int32_t to_size);
void const_from_unsigned(typed_constant& result, std::uint32_t value, bool& ok, type_letter to_letter,
                         int32_t to_size);
void const_from_real(typed_constant& result, double value, bool& ok, type_letter to_letter, int32_t to_size);

// Reads a real literal (at most its first 255 characters) with the C library's atof, exponent
// letters d, q, D, Q read as e or E; only 'R' 4 and 8.
void const_from_text(counted_string text, type_letter letter, int32_t size, bool& ok, typed_constant& result);

// --- Folding. ---

// Binary operators: + - * / % & | ^, 'L' shift left, 'R' shift right, and the comparisons
// < > [ (less or equal) ] (greater or equal) = !, which write the 32-bit integer 1 or 0.
void const_fold_binary(const typed_constant& x, char op, const typed_constant& y, type_letter letter, int32_t size,
                       bool& ok, typed_constant& result);
// Unary operators: '-' negate, '~' complement, 'T' truncate toward zero, 'N' round to nearest with
// halves away from zero, 'S' square root.
void const_fold_unary(char op, const typed_constant& x, type_letter letter, int32_t size, bool& ok,
                      typed_constant& result);

// Copies the n-byte halves (n from 0 to 16) of a complex into the first n bytes of re and im, and back.
void const_complex_split(const typed_constant& value, const int32_t& n, typed_constant& re, typed_constant& im);
void const_complex_join(const typed_constant& re, const typed_constant& im, const int32_t& n, typed_constant& value);

}  // namespace lor
