/*
 * Converts between type codes and byte sizes. type_size reads the pointer size and the autodouble
 * modes from switch_block at each call, so its answers change with the options. type_code_for_size
 * works from fixed sizes alone and is not an exact inverse: with type_float widened to 8 bytes,
 * size 8 still gives type_double.
 */
#include "foundation/type_sizes.hpp"

#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"

namespace lor {

int32_t type_size(int32_t type_code) {
  int32_t size = -1;
  switch (type_code) {
    case type_byte: case type_character: case type_logical1: case type_char: size = 1; break;
    case type_logical2: case type_short: size = 2; break;
    case type_boolean: case type_logical: case type_int: case type_float: case type_mdvc_single: size = 4; break;
    case type_logical8: case type_long: case type_double: case type_complex_float: case type_mdvc_double: size = 8; break;
    case type_long_double: case type_complex_double: case type_mdvc_quad: size = 16; break;
    case type_pointer: return switch_block.pointer_size;
    default: return -1;
  }
  // Real mode 0 doubles type_float from 4 to 8, mode 1 doubles type_double from 8 to 16, mode 2
  // does both; other values change nothing.
  const int32_t real_mode = switch_block.autodouble_real_mode;
  if ((type_code == type_float && (real_mode == 0 || real_mode == 2)) ||
      (type_code == type_double && (real_mode == 1 || real_mode == 2)))
    size *= 2;
  // Complex sizes are set, not doubled: type_complex_float goes from 8 to 16, while
  // type_complex_double is 16 already.
  const int32_t complex_mode = switch_block.autodouble_complex_mode;
  if ((type_code == type_complex_float && (complex_mode == 0 || complex_mode == 2)) ||
      (type_code == type_complex_double && (complex_mode == 1 || complex_mode == 2)))
    size = 16;
  return size;
}

int32_t type_code_for_size(int32_t first_code, int32_t /*last_code*/, int32_t size) {
  if (size < 1 || size > 999) return 0;
  switch (first_code) {
    case type_logical_default:
      return size == 1   ? type_logical1
             : size == 2 ? type_logical2
             : size == 4 ? type_logical
             : size == 8 ? type_logical8
                         : type_none;
    case type_integer_default:
      return size == 1 ? type_char : size == 2 ? type_short : size == 4 ? type_int : size == 8 ? type_long : type_none;
    case type_float: case type_double:
      return size == 4 ? type_float : size == 8 ? type_double : size == 16 ? type_long_double : type_none;
    case type_complex_float: case type_complex_double:
      return size == 8 ? type_complex_float : size == 16 ? type_complex_double : type_none;
    default:
      return type_none;
  }
}

// Keeps the class and changes the size: type_short with 8 gives type_long, with 3 type_none. Codes
// outside the four classes, such as type_pointer, come back unchanged whatever the size.
int32_t type_code_with_size(int32_t type_code, int32_t size) {
  if (type_code >= type_logical_default && type_code <= type_logical8) return type_code_for_size(type_logical_default, type_logical8, size);
  if (type_code >= type_integer_default && type_code <= type_long_long) return type_code_for_size(type_integer_default, type_long_long, size);
  if (type_code >= type_float && type_code <= type_long_double) return type_code_for_size(type_float, type_long_double, size);
  if (type_code >= type_complex_float && type_code <= type_complex_long_double) return type_code_for_size(type_complex_float, type_complex_long_double, size);
  return type_code;
}

// Bit n of the mask stands for type code n. With real mode 0, size 8 keeps both the type_float and
// type_double bits; with mode 1 it keeps neither, their sizes then being 4 and 16.
std::uint32_t type_codes_of_size(std::uint32_t mask, int32_t size) {
  std::uint32_t result = 0;
  for (int32_t code = type_none; code <= type_structure; ++code) {
    const std::uint32_t bit = std::uint32_t{1} << code;
    if ((mask & bit) != 0 && type_size(code) == size) result |= bit;
  }
  return result;
}

}  // namespace lor
