// Small builders and readers of typed constants for the tests of the constant folding.
#pragma once
#include <cstdint>
#include <limits>

#include "ir/typed_constant.hpp"

namespace lor::test {

inline constexpr int32_t smallest = std::numeric_limits<int32_t>::min();
inline constexpr int32_t largest = std::numeric_limits<int32_t>::max();

// A buffer whose every byte is 0xAB: shows which bytes an operation writes.
inline typed_constant filled_constant() {
  typed_constant v;
  for (auto& b : v.bytes) b = 0xAB;
  return v;
}

inline typed_constant int_constant(std::int64_t value, int32_t size = 4) {
  typed_constant v;
  tc_store_bits(v, 0, size, static_cast<std::uint64_t>(value));
  return v;
}

inline typed_constant real_constant(double value, int32_t size = 8) {
  typed_constant v;
  if (size == 4) {
    tc_store_real(v, 0, static_cast<float>(value));
  } else {
    tc_store_real(v, 0, value);
  }
  return v;
}

inline typed_constant complex_constant(double re, double im, int32_t size = 16) {
  typed_constant v;
  if (size == 8) {
    tc_store_real(v, 0, static_cast<float>(re));
    tc_store_real(v, 4, static_cast<float>(im));
  } else {
    tc_store_real(v, 0, re);
    tc_store_real(v, 8, im);
  }
  return v;
}

// The integer of the size at the start, sign-extended.
inline int32_t int_of(const typed_constant& v, int32_t size = 4) {
  return sign_extend_bytes(static_cast<std::uint32_t>(tc_load_bits(v, 0, size)), size);
}
inline double real_of(const typed_constant& v, int32_t size = 8, int32_t offset = 0) {
  return size == 4 ? tc_load_real<float>(v, offset) : tc_load_real<double>(v, offset);
}
inline double real_part(const typed_constant& v, int32_t size = 16) { return real_of(v, size / 2, 0); }
inline double imaginary_part(const typed_constant& v, int32_t size = 16) { return real_of(v, size / 2, size / 2); }

// Whether bytes from..31 are all zero.
inline bool zero_from(const typed_constant& v, int32_t from) {
  for (int32_t i = from; i < typed_constant_bytes; ++i)
    if (v.bytes[i] != 0) return false;
  return true;
}

inline bool same_bytes(const typed_constant& a, const typed_constant& b) {
  for (int32_t i = 0; i < typed_constant_bytes; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

}  // namespace lor::test
