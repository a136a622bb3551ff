// Boundaryvalues: arithmetic limits of numeric types as constant expression nodes (the numeric
// inquiry intrinsics RADIX, DIGITS, PRECISION, RANGE, EPSILON, MAXEXPONENT, MINEXPONENT, HUGE,
// TINY and the bit size).
//
// Limits of integer types (codes 11 to 16, and 2) are computed from the byte sizes of the type
// table. Limits of real and complex types would sit in per-type constant slots, which nothing
// fills: for those types the limits report "Unknown arithmetic limit". IR integer constants hold
// 32 bits, so the limits of an 8-byte integer type are references to the constant symbols of the
// literals "9223372036854775807" and "-9223372036854775808", made once and kept.
//
// A limit that cannot be given is the internal error 190156 with its text, which stops the run.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// A new integer constant 0 whose type code is then set to the given one; clears the error word.
expression_node* boundary_values_make_type_node(int32_t type);
// The limit that the intrinsic code asks for, of the type code (58 bit size; 161, 196 DIGITS;
// 191, 578 RADIX; 192, 193 MAX- and MINEXPONENT minus 1; 194, 265 HUGE; 195, 197 EPSILON;
// 198, 648 TINY; 467 MAXEXPONENT; 477 MINEXPONENT; 517 PRECISION; 584 RANGE).
expression_node* boundary_values_evaluate(int32_t intrinsic, int32_t type);

// One operation per limit.
int32_t boundary_values_radix(int32_t type);
int32_t boundary_values_digits(int32_t type);
int32_t boundary_values_bit_size(int32_t type);
int32_t boundary_values_precision(int32_t type);
// RANGE: by byte size -1 -> -1, 0 -> 0, 1 -> 2, 2 -> 4, 4 -> 9, 8 -> 18, 16 -> 38.
int32_t boundary_values_range(int32_t type);
int32_t boundary_values_range_of_size(int32_t byte_size);
expression_node* boundary_values_epsilon(int32_t type);
int32_t boundary_values_max_exponent(int32_t type);
int32_t boundary_values_min_exponent(int32_t type);
expression_node* boundary_values_huge(int32_t type);
expression_node* boundary_values_most_negative(int32_t type);
// slot_set 0 or 1 chooses between the two sets of tiny-value slots.
expression_node* boundary_values_tiny(int32_t type, int32_t slot_set);

// Every slot and the error word 0, the flag set.
void boundary_values_module_init();
bool boundary_values_initialised();
// Back to the start state (tests start each case clean).
void boundary_values_module_reset();

}  // namespace lor
