// The names of the IR type codes (0..27), one per code, with the tests of their classes. They live
// in foundation since the type sizes and the type options, below the IR, read the codes too;
// ir/type_codes.hpp gives the codes' listing names and default sizes.
#pragma once
#include <cstdint>

namespace lor {

// The type codes, one name per code (the `type` word of expression nodes and symbols).
enum : int32_t {
  type_none = 0,                  // no type
  type_bit = 1,
  type_byte = 2,
  type_boolean = 3,
  type_character = 4,             // character; also string constants
  type_address = 5,               // Hollerith; in C code addresses, pointers, arrays, functions, void
  type_logical_default = 6,       // the default-size logical
  type_logical1 = 7,              // the logicals of 1, 2, 4 and 8 bytes
  type_logical2 = 8,
  type_logical = 9,               // 4 bytes: the logical of C relations
  type_logical8 = 10,
  type_integer_default = 11,      // the default-size integer
  type_char = 12,                 // C char (1 byte)
  type_short = 13,                // C short
  type_int = 14,                  // C int
  type_long = 15,                 // C long
  type_long_long = 16,            // C long long: the widest integer
  type_float = 17,
  type_double = 18,
  type_long_double = 19,
  type_complex_float = 20,
  type_complex_double = 21,
  type_complex_long_double = 22,
  type_mdvc_single = 23,          // the MDVC types (listing " s.MDVC", " d.MDVC", " qd.MDVC")
  type_mdvc_double = 24,
  type_mdvc_quad = 25,
  type_pointer = 26,              // a pointer of the pointer size
  type_structure = 27,            // C struct and union
};

// The classes of the codes.
constexpr bool type_is_logical(int32_t type) { return type >= type_logical_default && type <= type_logical8; }
constexpr bool type_is_integer(int32_t type) { return type >= type_integer_default && type <= type_long_long; }
constexpr bool type_is_real(int32_t type) { return type >= type_float && type <= type_long_double; }
constexpr bool type_is_complex(int32_t type) {
  return type >= type_complex_float && type <= type_complex_long_double;
}

}  // namespace lor
