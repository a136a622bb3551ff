// The word mixer that the symbolic algebra's hash is built on.
#pragma once
#include <cstdint>

namespace lor {

// Mixes word b into word a, in unsigned 32-bit arithmetic: bits 4 to 31 of the result are those
// of 2a xor b with bit 4 flipped when a is negative as a signed word, bits 2 and 3 the union of
// those bits of a and b, bits 0 and 1 clear.
// Inline: every signature the algebra computes goes through it.
inline std::uint32_t hash_mix_pair(std::uint32_t a, std::uint32_t b) {
  std::uint32_t x = (a << 1) ^ b;  // the doubling wraps modulo 2^32
  if ((a & 0x80000000u) != 0) x ^= 16u;
  return (x & ~15u) | ((a | b) & 12u);
}

}  // namespace lor
