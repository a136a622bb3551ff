#include "loops/unrolled_reductions.hpp"

namespace lor {

std::uint32_t hash_mix_pair(std::uint32_t a, std::uint32_t b) {
  std::uint32_t x = (a << 1) ^ b;  // the doubling wraps modulo 2^32
  if ((a & 0x80000000u) != 0) x ^= 16u;
  return (x & ~15u) | ((a | b) & 12u);
}

}  // namespace lor
