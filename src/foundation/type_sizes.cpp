#include "foundation/type_sizes.hpp"

#include "foundation/switch_block.hpp"

namespace lor {

int32_t type_size(int32_t type_code) {
  int32_t size = -1;
  switch (type_code) {
    case 2: case 4: case 7: case 12: size = 1; break;
    case 8: case 13: size = 2; break;
    case 3: case 9: case 14: case 17: case 23: size = 4; break;
    case 10: case 15: case 18: case 20: case 24: size = 8; break;
    case 19: case 21: case 25: size = 16; break;
    case 26: return switch_block.pointer_size;
    default: return -1;
  }
  const int32_t real_mode = switch_block.autodouble_real_mode;
  if ((type_code == 17 && (real_mode == 0 || real_mode == 2)) ||
      (type_code == 18 && (real_mode == 1 || real_mode == 2)))
    size *= 2;
  const int32_t complex_mode = switch_block.autodouble_complex_mode;
  if ((type_code == 20 && (complex_mode == 0 || complex_mode == 2)) ||
      (type_code == 21 && (complex_mode == 1 || complex_mode == 2)))
    size = 16;
  return size;
}

int32_t type_code_for_size(int32_t first_code, int32_t /*last_code*/, int32_t size) {
  if (size < 1 || size > 999) return 0;
  switch (first_code) {
    case 6:
      return size == 1 ? 7 : size == 2 ? 8 : size == 4 ? 9 : size == 8 ? 10 : 0;
    case 11:
      return size == 1 ? 12 : size == 2 ? 13 : size == 4 ? 14 : size == 8 ? 15 : 0;
    case 17: case 18:
      return size == 4 ? 17 : size == 8 ? 18 : size == 16 ? 19 : 0;
    case 20: case 21:
      return size == 8 ? 20 : size == 16 ? 21 : 0;
    default:
      return 0;
  }
}

int32_t type_code_with_size(int32_t type_code, int32_t size) {
  if (type_code >= 6 && type_code <= 10) return type_code_for_size(6, 10, size);
  if (type_code >= 11 && type_code <= 16) return type_code_for_size(11, 16, size);
  if (type_code >= 17 && type_code <= 19) return type_code_for_size(17, 19, size);
  if (type_code >= 20 && type_code <= 22) return type_code_for_size(20, 22, size);
  return type_code;
}

std::uint32_t type_codes_of_size(std::uint32_t mask, int32_t size) {
  std::uint32_t result = 0;
  for (int32_t code = 0; code <= 27; ++code) {
    const std::uint32_t bit = std::uint32_t{1} << code;
    if ((mask & bit) != 0 && type_size(code) == size) result |= bit;
  }
  return result;
}

}  // namespace lor
