// Value store: small value routines that turn source text into values and adjust integer values to a
// type: typeless constants of digits (radix 2, 8, 16, 256, 65536) or characters, C integer literals,
// narrowing and extension of a 32-bit value to a C type or to a letter pair, the integer bit
// operators, and loads and stores of values in byte buffers by a letter. Multi-word values are
// typed_constant buffers (eight 32-bit words, word 0 least significant). Nothing is reported: the
// routines answer through their results and flags.
#pragma once
#include <cstdint>

#include "ir/typed_constant.hpp"

namespace lor {

struct c_type_node;

// The value of a digit string (the last digit least significant); radix 2, 8, 16 (digits '0' up to
// the highest digit, and A-F or a-f for 16), or 256 and 65536 (each character's byte is a digit of
// 8 or 16 bits). A size of 0 is chosen from the digits (count times bits per digit, rounded up to a
// multiple of 4, then the first of 4, 8, 16, 32, 64 not smaller); a size above 32 becomes 32; the
// size used is stored back. Bits beyond the eight words are dropped. A size below 4 narrows the
// value to 'I' of that size. False for another radix, a bad digit or a failed narrowing.
bool const_based_digits(typed_constant& value, int32_t& size, const char* digits, const int32_t& count,
                        const int32_t& radix);

// A value of the size (at most 32) made of the characters (at most size of them) and then the pad
// character up to the size. With the byte-order switch off, each group of four characters fills a
// word from its most significant byte down (the first character to byte 3, the fifth to byte 7);
// a size below 4 holds its characters in its own bytes, first character most significant. With the
// switch on, the characters go from byte 0 upward. A size below 4 narrows as above; false when the
// narrowing fails.
bool const_from_characters(typed_constant& value, int32_t size, const char* characters, int32_t count, char pad);

// Reads a C integer literal: an optional '-', "0x"/"0X" for radix 16, a leading '0' for radix 8;
// trailing l, L, u, U are dropped; a character outside 0-9, A-F, a-f counts as digit 0, and digits
// are not checked against the radix. too_big: the magnitude is 2^64 or more (only its low 64 bits
// are then used). size: the bytes (1, 2, 4 or 8) the magnitude needs; top_bit: the highest bit of
// that size is set; value: the low 32 bits, negated for '-'. overflow: the value does not fit a
// signed 32-bit integer (-2147483648 itself fits); an overflowing value becomes 2147483647 or
// -2147483648 unless the no-clamp switch is on.
void const_c_int_literal(const char* text, int32_t length, bool& too_big, int32_t& size, bool& top_bit,
                         int32_t& value, bool& overflow);

// Narrows or extends the value to the first node of the chain: char 8 bits and short 16 bits, signed
// or (with the unsigned qualifier) unsigned; any other kind, and no chain, leave it unchanged.
void const_convert_by_ctype(int32_t& value, const c_type_node* type);

// Narrows the value by a type letter and a size letter ("IQ", "IH", "IS", "ID" for 1, 2, 4, 8 bytes):
// only 'I' with 'Q' (8 bits) or 'H' (16 bits) changes it, by sign extension.
void const_convert_by_letters(int32_t& value, const char* pair);

// 1 a shifted left by b, 2 a shifted right arithmetically by b (a negative b shifting the other way,
// counts modulo 32), 3 and, 4 or, 5 exclusive or, 6 a and not b; any other operator 0.
int32_t const_int_bitop(int32_t op, int32_t a, int32_t b);

// At base + offset, low byte first: 'C' one byte, 'S' two, 'L' four; any other letter nothing.
void const_store_by_letter(std::uint8_t* base, const int32_t& offset, int32_t value, char letter);
// 'C' a byte zero-extended, 'S' 16 bits sign-extended, 'L' 32 bits; any other letter leaves value.
void const_load_by_letter(const std::uint8_t* base, const int32_t& offset, int32_t& value, char letter);
// Each byte, zero-extended, into its own word.
void bytes_to_words(const std::uint8_t* bytes, int32_t* words, const int32_t& count);
// Copies count bytes (overlapping ranges allowed).
void bytes_copy_at(const std::uint8_t* source, const int32_t& source_offset, std::uint8_t* target,
                   const int32_t& target_offset, const int32_t& count);

// Marks the module initialised and clears its one word (the loop unroller, when it starts).
void value_store_module_init();
bool value_store_initialised();
// Clears the mark again (the loop unroller, when it ends; tests).
void value_store_module_reset();

}  // namespace lor
