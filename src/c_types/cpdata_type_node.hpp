// The C type node of the C layer's type chains (module Cpdata), as far as the intermediate
// representation reads it so far: the kind, the qualifier word and the next link. The node pools,
// the other words of a node and the symbol type table come with the C layer's own module.
#pragma once
#include <cstdint>

namespace lor {

// ctype_kind codes.
enum ctype_kind : std::uint32_t {
  ctype_char = 0,
  ctype_short = 1,
  ctype_int = 2,
  ctype_long = 3,
  ctype_long_long = 4,
  ctype_float = 5,
  ctype_double = 6,
  ctype_long_double = 7,
  ctype_bit_field = 8,
  ctype_void = 9,
  ctype_struct = 10,
  ctype_union = 11,
  ctype_enum = 12,
  ctype_array = 13,
  ctype_function = 14,
  ctype_pointer = 15,
};

// ctype_qualifier_bits read so far.
constexpr std::uint32_t ctype_qualifier_signed = 0x4;
constexpr std::uint32_t ctype_qualifier_unsigned = 0x8;

// One link of a type chain, read from its first node inward; a new node is kind int.
struct c_type_node {
  std::uint32_t kind = ctype_int;
  std::uint32_t qualifiers = 0;
  c_type_node* next = nullptr;
};

// A new type node of kind int with nothing else set; pool 0 is the unit's, 1 the run's.
c_type_node* ctype_new_node(int32_t pool);

}  // namespace lor
