// The type codes of the IR (0..27) with the names the listing prints for them and their byte
// sizes under the default options (-1: the code fixes no size; 26 takes the pointer size). The
// two-letter prefixes of generated names are chosen with the names (sym_names).
//
// Classes: logical 6..10, integer 11..16 (C char, short, int, long are 12..15; 16 is long long
// when its size differs from long), real 17..19 (float, double, long double), complex 20..22.
// Code 5 is Hollerith, and in C code the type of addresses, pointers, arrays, functions and void;
// 27 is a structure (C struct and union).
#pragma once
#include <cstdint>

#include "foundation/type_code_names.hpp"  // the names of the codes

namespace lor {

struct type_code_row {
  const char* listing_name;  // "" for a code the listing names with nothing
  int32_t default_bytes;     // -1: not fixed by the code; 26: see pointer_size_bytes
};

constexpr int32_t type_code_rows = 28;
constexpr int32_t pointer_size_bytes = -2;  // the marker of code 26 in default_bytes

const type_code_row& type_code_info(int32_t type_code);

}  // namespace lor
