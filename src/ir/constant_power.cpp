// Integer powers of typed constants.
#include "ir/constant_power.hpp"

#include <bit>
#include <cmath>

namespace lor {
namespace {

// The product of the powering: 32-bit integers wrap; reals round to their own precision.
int32_t times(int32_t a, int32_t b) { return wrap_multiply(a, b); }
float times(float a, float b) { return a * b; }
double times(double a, double b) { return a * b; }

// x ** m for m >= 1: the bits of m below its leading 1 and above its trailing zeros are taken from
// the top (square, and multiply by x for a 1), then acc is squared once per trailing zero.
template <typename T> T binary_power(T x, std::uint32_t m) {
  const int32_t trailing = std::countr_zero(m);
  const std::uint32_t bits = m >> trailing;
  T acc = x;
  for (int32_t i = static_cast<int32_t>(std::bit_width(bits)) - 2; i >= 0; --i) {
    acc = times(acc, acc);
    if (((bits >> i) & 1u) != 0) acc = times(acc, x);
  }
  for (int32_t i = 0; i < trailing; ++i) acc = times(acc, acc);
  return acc;
}

std::uint32_t magnitude(int32_t n) {
  return n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
}

// A non-zero real to the power n (n not 0): the powering, then the reciprocal for n < 0.
template <typename T> T real_power(T x, int32_t n) {
  T acc = binary_power(x, magnitude(n));
  if (n < 0 && acc != T(0)) acc = T(1) / acc;
  return acc;
}

int32_t integer_power(int32_t x, int32_t n) {
  if (x == 1) return 1;
  if (x == -1) return (static_cast<std::uint32_t>(n) & 1u) != 0 ? -1 : 1;
  if (x == 0) return n > 0 ? 0 : 1;
  if (n < 0) return 0;
  return binary_power(x, static_cast<std::uint32_t>(n));
}

template <typename T> bool same_bits(T a, T b) {
  if constexpr (sizeof(T) == 4) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  } else {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }
}

// (re + im i) ** n, n not 0 or 1.
template <typename T> void complex_power(T& re, T& im, int32_t n) {
  const std::uint32_t m = magnitude(n);
  if (re == T(0) && im == T(0)) {
    re = T(0);
    im = T(0);
    return;
  }
  if (im == T(0)) {
    re = real_power(re, n);
    im = T(0);
    return;
  }
  if (re == T(0)) {
    // (b i) ** n = b ** n * i ** n.
    const T acc = real_power(im, n);
    switch (m % 4) {
      case 0: re = acc; im = T(0); break;
      case 1: re = T(0); im = n > 0 ? acc : -acc; break;
      case 2: re = -acc; im = T(0); break;
      default: re = T(0); im = n > 0 ? -acc : acc; break;
    }
    return;
  }
  // The ratio method: z = s (1 + r i), with a quarter turn taken out when the imaginary part is the larger.
  bool rotate = false;
  T r, s;
  if (std::fabs(std::trunc(im)) < std::fabs(std::trunc(re))) {
    r = im / re;
    if (n > 0) {
      s = re;
    } else {
      s = T(1) / (re + im * r);
      r = -r;
    }
  } else {
    rotate = true;
    r = re / im;
    if (n > 0) {
      s = im;
      r = -r;
    } else {
      s = T(1) / (re * r + im);
    }
  }
  T a = T(1), b = r, p = s;
  for (std::uint32_t k = 1; k < m; ++k) {
    const T next_a = a - b * r;
    const T next_b = a * r + b;
    const T next_p = p * s;
    // Once a step changes nothing, no later step can: the remaining steps are skipped.
    if (same_bits(next_a, a) && same_bits(next_b, b) && same_bits(next_p, p)) break;
    a = next_a;
    b = next_b;
    p = next_p;
  }
  if (rotate) {
    const T a0 = a, b0 = b;
    switch (m % 4) {
      case 0: break;
      case 1: a = n > 0 ? -b0 : b0; b = n > 0 ? a0 : -a0; break;
      case 2: a = -a0; b = -b0; break;
      default: a = n > 0 ? b0 : -b0; b = n > 0 ? -a0 : a0; break;
    }
  }
  re = a * p;
  im = b * p;
}

bool power_accepted(type_letter letter, int32_t size) {
  return letter != 'L' && const_size_supported(letter, size);
}

}  // namespace

void complex_split_single(const typed_constant& value, float& re, float& im) {
  re = tc_load_real<float>(value, 0);
  im = tc_load_real<float>(value, 4);
}

void complex_split_double(const typed_constant& value, double& re, double& im) {
  re = tc_load_real<double>(value, 0);
  im = tc_load_real<double>(value, 8);
}

void complex_join_single(float re, float im, typed_constant& value) {
  tc_store_real(value, 0, re);
  tc_store_real(value, 4, im);
}

void complex_join_double(double re, double im, typed_constant& value) {
  tc_store_real(value, 0, re);
  tc_store_real(value, 8, im);
}

void const_int_power(const typed_constant& x, const int32_t& exponent, const type_letter& letter, const int32_t& size,
                     bool& valid, bool& ok, typed_constant& result) {
  valid = true;
  ok = false;
  if (!power_accepted(letter, size)) {
    valid = false;
    return;
  }
  const int32_t n = exponent;
  if (n == 0) {
    typed_constant one;
    tc_set_word(one, 0, 1);
    const_convert(one, 'I', 4, letter, size, ok);
    if (ok) result = one;
    return;
  }
  ok = true;
  if (n == 1) {
    result = x;
    return;
  }
  typed_constant out;
  switch (letter) {
    case 'I': {
      const int32_t base = sign_extend_bytes(tc_word(x, 0), size);
      const_from_signed(out, integer_power(base, n), ok, 'I', size);
      break;
    }
    case 'R':
      if (size == 4) {
        const float base = tc_load_real<float>(x, 0);
        tc_store_real(out, 0, base == 0.0f ? (n > 0 ? 0.0f : 1.0f) : real_power(base, n));
      } else {
        const double base = tc_load_real<double>(x, 0);
        tc_store_real(out, 0, base == 0.0 ? (n > 0 ? 0.0 : 1.0) : real_power(base, n));
      }
      break;
    default:
      if (size == 8) {
        float re, im;
        complex_split_single(x, re, im);
        complex_power(re, im, n);
        complex_join_single(re, im, out);
      } else {
        double re, im;
        complex_split_double(x, re, im);
        complex_power(re, im, n);
        complex_join_double(re, im, out);
      }
      break;
  }
  result = out;
}

}  // namespace lor
