// Typed constants: conversion between letters and sizes, real literal text, and folding.
#include "ir/typed_constant.hpp"

#include <cmath>
#include <cstdlib>

#include "foundation/num_text.hpp"

namespace lor {
namespace {

// Written as a subtraction because 2147483648 does not fit an int, so a plain negated literal
// would have a wider type.
constexpr int32_t smallest_int = -2147483647 - 1;
constexpr int32_t literal_text_max = 255;

bool is_integer_size(int32_t size) { return size == 1 || size == 2 || size == 4; }

// The integer of the letter's size at the start of the buffer, extended to 32 bits.
int32_t load_signed(const typed_constant& v, int32_t size) {
  // A byte 0xFF is -1 here, while load_unsigned reads it as 255.
  return sign_extend_bytes(static_cast<std::uint32_t>(tc_load_bits(v, 0, size)), size);
}
std::uint32_t load_unsigned(const typed_constant& v, int32_t size) {
  return static_cast<std::uint32_t>(tc_load_bits(v, 0, size));
}

// A fresh buffer holding only the low size bytes of an integer.
typed_constant integer_buffer(std::uint32_t bits, int32_t size) {
  typed_constant r;
  tc_store_bits(r, 0, size, bits);
  return r;
}

// The value of the real ('R' 4 or 8) at the start of the buffer, widened to double.
double load_real_value(const typed_constant& v, int32_t size) {
  return size == 4 ? static_cast<double>(tc_load_real<float>(v, 0)) : tc_load_real<double>(v, 0);
}

// A fresh buffer holding a real of the size, rounded to it.
typed_constant real_buffer(double value, int32_t size) {
  typed_constant r;
  if (size == 4) {
    tc_store_real(r, 0, static_cast<float>(value));
  } else {
    tc_store_real(r, 0, value);
  }
  return r;
}

// The comparison operators on two values of one ordered type: true when op is one of them, with the
// 32-bit truth value in out.
template <typename T> bool fold_comparison(char op, T a, T b, typed_constant& out) {
  // '[' is less or equal and ']' is greater or equal. With a NaN operand only '!' is true. For
  // another operator out is untouched and the caller goes on to arithmetic.
  bool truth;
  switch (op) {
    case '<': truth = a < b; break;
    case '>': truth = a > b; break;
    case '[': truth = a <= b; break;
    case ']': truth = a >= b; break;
    case '=': truth = a == b; break;
    case '!': truth = a != b; break;
    default: return false;
  }
  out = integer_buffer(truth ? 1u : 0u, 4);
  return true;
}

bool fold_signed(int32_t a, char op, int32_t b, int32_t size, typed_constant& out) {
  if (fold_comparison(op, a, b, out)) return true;
  int32_t r = 0;
  switch (op) {
    case '+': r = wrap_add(a, b); break;
    case '-': r = wrap_subtract(a, b); break;
    case '*': r = wrap_multiply(a, b); break;
    case '/':
      // A zero divisor is not folded: out stays as it was and false tells the caller so.
      if (b == 0) return false;
      r = (a == smallest_int && b == -1) ? smallest_int : a / b;  // the quotient wraps
      break;
    case '%':
      if (b == 0) return false;
      // The divisor -1 is handled apart because smallest_int % -1 is undefined in C++; the
      // remainder is 0 for any a.
      r = b == -1 ? 0 : a % b;
      break;
    case '&': r = a & b; break;
    case '|': r = a | b; break;
    case '^': r = a ^ b; break;
    case 'L': r = int32_shift(a, b, true); break;
    case 'R': r = int32_shift(a, b, false); break;
    default: return false;
  }
  // The work is done in 32 bits and cut to size afterwards: at size 1, 100 + 100 stores 0xC8,
  // which load_signed reads as -56.
  out = integer_buffer(static_cast<std::uint32_t>(r), size);
  return true;
}

bool fold_unsigned(std::uint32_t a, char op, std::uint32_t b, int32_t size, typed_constant& out) {
  if (fold_comparison(op, a, b, out)) return true;
  std::uint32_t r = 0;
  switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
      if (b == 0) return false;
      r = a / b;
      break;
    case '%':
      if (b == 0) return false;
      r = a % b;
      break;
    case '&': r = a & b; break;
    case '|': r = a | b; break;
    case '^': r = a ^ b; break;
    // Counts are taken modulo 32, since a shift by 32 or more is undefined; a count of 33 shifts
    // by 1.
    case 'L': r = a << (b % 32); break;
    case 'R': r = a >> (b % 32); break;
    default: return false;
  }
  out = integer_buffer(r, size);
  return true;
}

// Reals are computed in their own precision (T is float for 'R' 4, double for 'R' 8).
template <typename T> bool fold_real(T a, char op, T b, typed_constant& out) {
  if (fold_comparison(op, a, b, out)) return true;
  T r = 0;
  switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
      if (b == T(0)) return false;
      r = a / b;
      break;
    default: return false;
  }
  out = typed_constant{};
  tc_store_real(out, 0, r);
  return true;
}

// Complex values are computed in the precision of their parts.
template <typename T>
bool fold_complex(const typed_constant& x, char op, const typed_constant& y, typed_constant& out) {
  constexpr int32_t half = sizeof(T);
  const T xr = tc_load_real<T>(x, 0), xi = tc_load_real<T>(x, half);
  const T yr = tc_load_real<T>(y, 0), yi = tc_load_real<T>(y, half);
  T re = 0, im = 0;
  switch (op) {
    case '+': re = xr + yr; im = xi + yi; break;
    case '-': re = xr - yr; im = xi - yi; break;
    case '*':
      re = xr * yr - xi * yi;
      im = xi * yr + xr * yi;
      break;
    case '/': {
      if (yr == T(0) && yi == T(0)) return false;
      // For (1+2i)/(3+4i) the denominator is 25, giving re = 11/25 = 0.44 and im = (6 - 4)/25 =
      // 0.08.
      const T denominator = yr * yr + yi * yi;
      re = (xr * yr + xi * yi) / denominator;
      im = (xi * yr - xr * yi) / denominator;
      break;
    }
    case '=':
    case '!': {
      const bool equal = xr == yr && xi == yi;
      // For '!' on unequal values both sides of the outer comparison are false, which gives 1.
      // Ordering operators have no meaning for complex values and end in the default case.
      out = integer_buffer((op == '=') == equal ? 1u : 0u, 4);
      return true;
    }
    default: return false;
  }
  out = typed_constant{};
  tc_store_real(out, 0, re);
  tc_store_real(out, half, im);
  return true;
}

template <typename T> void negate_complex(const typed_constant& x, typed_constant& out) {
  constexpr int32_t half = sizeof(T);
  // out is cleared before x is read, so the two must be different objects.
  out = typed_constant{};
  tc_store_real(out, 0, static_cast<T>(-tc_load_real<T>(x, 0)));
  tc_store_real(out, half, static_cast<T>(-tc_load_real<T>(x, half)));
}

}  // namespace

// The first byte is the least significant, whatever the byte order of the machine: bytes 0x34,
// 0x12 give 0x1234. At most 8 bytes are read, and positions outside the buffer count as 0.
std::uint64_t tc_load_bits(const typed_constant& value, int32_t offset, int32_t count) {
  std::uint64_t bits = 0;
  for (int32_t i = (count > 8 ? 8 : count) - 1; i >= 0; --i) {
    const int32_t at = offset + i;
    const std::uint8_t byte = (at >= 0 && at < typed_constant_bytes) ? value.bytes[at] : 0;
    bits = (bits << 8) | byte;
  }
  return bits;
}

// Uses the same byte order as tc_load_bits; bytes that fall outside the buffer, or beyond the
// eighth, are dropped.
void tc_store_bits(typed_constant& value, int32_t offset, int32_t count, std::uint64_t bits) {
  for (int32_t i = 0; i < count && i < 8; ++i) {
    const int32_t at = offset + i;
    if (at >= 0 && at < typed_constant_bytes) value.bytes[at] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

int32_t int32_shift(int32_t a, int32_t count, bool left) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(count);
  // A negative count shifts the other way. Subtracting from 0u gives its magnitude without
  // overflow, even for the smallest int.
  if (count < 0) {
    left = !left;
    magnitude = 0u - magnitude;
  }
  const std::uint32_t c = magnitude % 32;
  const std::uint32_t u = static_cast<std::uint32_t>(a);
  if (left) return static_cast<int32_t>(u << c);
  // Negative values are filled with ones without relying on a signed shift: for a = -8 and c = 1,
  // ~u is 7, shifted it is 3, and ~3 is -4.
  return static_cast<int32_t>(a < 0 ? ~(~u >> c) : u >> c);
}

int32_t sign_extend_bytes(std::uint32_t value, int32_t size) {
  if (size <= 0) return 0;
  if (size >= 4) return static_cast<int32_t>(value);
  const std::uint32_t sign = 1u << (8 * size - 1);
  const std::uint32_t low = value & ((sign << 1) - 1);
  // Flipping the sign bit and subtracting it again extends it: at size 1, 0xFF becomes 0x7F and
  // then -1, while 0x7F becomes 0xFF and then 127.
  return static_cast<int32_t>((low ^ sign) - sign);
}

std::uint32_t zero_extend_bytes(std::uint32_t value, int32_t size) {
  if (size <= 0) return 0;
  // Size 4 is handled apart because 1u << 32 would be undefined.
  return size >= 4 ? value : value & ((1u << (8 * size)) - 1);
}

// The size of a 'C' covers both parts, so 8 means two 4-byte reals.
bool const_size_supported(type_letter letter, int32_t size) {
  switch (letter) {
    case 'I':
    case 'L': return is_integer_size(size);
    case 'R': return size == 4 || size == 8;
    case 'C': return size == 8 || size == 16;
    default: return false;
  }
}

void const_from_signed(typed_constant& result, int32_t value, bool& ok, type_letter to_letter, int32_t to_size) {
  ok = false;
  if (!const_size_supported(to_letter, to_size) || to_letter == 'C') return;
  if (to_letter == 'R') {
    // A double holds any 32-bit integer exactly, so rounding happens only when a 4-byte real is
    // stored: 16777217 becomes 16777216.
    result = real_buffer(static_cast<double>(value), to_size);
  } else {
    result = integer_buffer(static_cast<std::uint32_t>(value), to_size);
  }
  ok = true;
}

void const_from_unsigned(typed_constant& result, std::uint32_t value, bool& ok, type_letter to_letter,
                         int32_t to_size) {
  ok = false;
  if (!const_size_supported(to_letter, to_size) || to_letter == 'C') return;
  if (to_letter == 'R') {
    // The value counts as non-negative: 4294967295 becomes 4294967295.0, not -1.
    result = real_buffer(static_cast<double>(value), to_size);
  } else {
    result = integer_buffer(value, to_size);
  }
  ok = true;
}

void const_from_real(typed_constant& result, double value, bool& ok, type_letter to_letter, int32_t to_size) {
  ok = false;
  if (!const_size_supported(to_letter, to_size) || to_letter == 'C') return;
  if (to_letter == 'R') {
    result = real_buffer(value, to_size);
  } else {
    result = integer_buffer(static_cast<std::uint32_t>(real_truncate_to_int32(value)), to_size);
  }
  ok = true;
}

// The return value says whether the request was dealt with here, and ok whether it succeeded. An
// unsupported size gives true with ok false, so const_convert stops; an unknown source letter
// gives false.
bool const_convert_to_complex(typed_constant& value, type_letter from_letter, int32_t from_size,
                              type_letter to_letter, int32_t to_size, bool& ok) {
  ok = false;
  if (from_letter != 'C' && from_letter != 'I' && from_letter != 'L' && from_letter != 'R') return false;
  if (to_letter != 'C' || !const_size_supported('C', to_size) || !const_size_supported(from_letter, from_size))
    return true;
  const int32_t half = to_size / 2;
  if (from_letter == 'C') {
    const int32_t from_half = from_size / 2;
    typed_constant imaginary;
    // The imaginary part has to be taken out first, since converting the real part in place
    // replaces the buffer. For 16 to 8 bytes, bytes 8..15 are converted on their own and come back
    // at 4..7.
    for (int32_t i = 0; i < from_half; ++i) imaginary.bytes[i] = value.bytes[from_half + i];
    const_convert(imaginary, 'R', from_half, 'R', half, ok);
    if (!ok) return true;
    const_convert(value, 'R', from_half, 'R', half, ok);
    if (ok)
      for (int32_t i = 0; i < half; ++i) value.bytes[half + i] = imaginary.bytes[i];
    return true;
  }
  // Clearing what lies behind the source gives a real its zero imaginary part.
  for (int32_t i = from_size; i < typed_constant_bytes; ++i) value.bytes[i] = 0;
  if (from_letter == 'R') {
    if (from_size == half) {
      ok = true;
    } else {
      // With that zero part the buffer already is a complex of twice the size: a 4-byte real going
      // to 'C' 16 continues as 'C' 8 to 'C' 16.
      const_convert(value, 'C', 2 * from_size, 'C', to_size, ok);
    }
    return true;
  }
  const_convert(value, from_letter, from_size, 'R', half, ok);
  return true;
}

void const_convert(typed_constant& value, type_letter from_letter, int32_t from_size, type_letter to_letter,
                   int32_t to_size, bool& ok) {
  ok = false;
  // Equal letter and size succeed without a check that the pair is supported, and the buffer is
  // not touched.
  if (from_letter == to_letter && from_size == to_size) {
    ok = true;
    return;
  }
  if (to_letter == 'C' && const_convert_to_complex(value, from_letter, from_size, to_letter, to_size, ok)) return;
  if (from_letter == 'C' && (to_letter == 'I' || to_letter == 'L' || to_letter == 'R')) {
    if (!const_size_supported('C', from_size)) return;
    if (to_letter == 'R' && to_size == from_size / 2) {
      ok = true;  // the real part is already in front
      return;
    }
    // The imaginary part is dropped by treating the front half as a real: 'C' 16 to 'I' 4 goes on
    // as 'R' 8 to 'I' 4.
    const_convert(value, 'R', from_size / 2, to_letter, to_size, ok);
    return;
  }
  if (!const_size_supported(from_letter, from_size)) return;
  // The result is built apart, so value keeps its old contents when the conversion fails.
  typed_constant work;
  switch (from_letter) {
    case 'I': const_from_signed(work, load_signed(value, from_size), ok, to_letter, to_size); break;
    case 'L': const_from_unsigned(work, load_unsigned(value, from_size), ok, to_letter, to_size); break;
    case 'R': const_from_real(work, load_real_value(value, from_size), ok, to_letter, to_size); break;
    default: return;
  }
  if (ok) value = work;
}

void const_from_text(counted_string text, type_letter letter, int32_t size, bool& ok, typed_constant& result) {
  ok = false;
  if (letter != 'R' || (size != 4 && size != 8)) return;
  char work[literal_text_max + 1];
  int32_t length = text.addr == nullptr ? 0 : text.length();
  if (length < 0) length = 0;
  // Longer text is cut to fit work. Missing or empty text is still accepted and gives 0.
  if (length > literal_text_max) length = literal_text_max;
  for (int32_t i = 0; i < length; ++i) {
    char c = text.addr[i];
    // atof knows no 'd' or 'q' exponent, so 1.5D3 is read as 1.5E3, which is 1500.
    if (c == 'd' || c == 'q') c = 'e';
    if (c == 'D' || c == 'Q') c = 'E';
    work[i] = c;
  }
  work[length] = '\0';
  result = real_buffer(std::atof(work), size);
  ok = true;
}

void const_fold_binary(const typed_constant& x, char op, const typed_constant& y, type_letter letter, int32_t size,
                       bool& ok, typed_constant& result) {
  ok = false;
  if (!const_size_supported(letter, size)) return;
  // A separate buffer leaves result untouched when nothing is folded, and lets a caller pass x or
  // y as result.
  typed_constant out;
  switch (letter) {
    case 'I': ok = fold_signed(load_signed(x, size), op, load_signed(y, size), size, out); break;
    case 'L': ok = fold_unsigned(load_unsigned(x, size), op, load_unsigned(y, size), size, out); break;
    case 'R':
      ok = size == 4 ? fold_real(tc_load_real<float>(x, 0), op, tc_load_real<float>(y, 0), out)
                     : fold_real(tc_load_real<double>(x, 0), op, tc_load_real<double>(y, 0), out);
      break;
    case 'C': ok = size == 8 ? fold_complex<float>(x, op, y, out) : fold_complex<double>(x, op, y, out); break;
    default: break;
  }
  if (ok) result = out;
}

void const_fold_unary(char op, const typed_constant& x, type_letter letter, int32_t size, bool& ok,
                      typed_constant& result) {
  ok = false;
  if (!const_size_supported(letter, size)) return;
  switch (letter) {
    case 'I':
      if (op == '-') {
        // Negation wraps: -128 at size 1 gives 128, whose low byte reads as -128 again.
        result = integer_buffer(static_cast<std::uint32_t>(wrap_negate(load_signed(x, size))), size);
      } else if (op == '~') {
        result = integer_buffer(~load_unsigned(x, size), size);
      } else {
        return;
      }
      break;
    case 'L':
      if (op != '~') return;
      result = integer_buffer(~load_unsigned(x, size), size);
      break;
    case 'R': {
      const double d = load_real_value(x, size);
      double r = 0.0;
      switch (op) {
        case '-': r = -d; break;
        // 'T' drops the fraction, so -2.7 gives -2. 'N' rounds halves away from zero, so 2.5 gives
        // 3 and -2.5 gives -3.
        case 'T': r = d >= 0.0 ? std::floor(d) : std::ceil(d); break;
        case 'N': r = d > 0.0 ? std::floor(d + 0.5) : std::ceil(d - 0.5); break;
        case 'S': r = std::sqrt(d); break;
        default: return;
      }
      result = real_buffer(r, size);
      break;
    }
    case 'C':
      if (op != '-') return;
      if (size == 8) {
        negate_complex<float>(x, result);
      } else {
        negate_complex<double>(x, result);
      }
      break;
    default: return;
  }
  ok = true;
}

void const_complex_split(const typed_constant& value, const int32_t& n, typed_constant& re, typed_constant& im) {
  // n is the byte size of one part, held between 0 and half the buffer so that both copies stay
  // inside. Bytes of re and im from half on keep their old contents.
  const int32_t half = n < 0 ? 0 : (n > typed_constant_bytes / 2 ? typed_constant_bytes / 2 : n);
  for (int32_t i = 0; i < half; ++i) {
    re.bytes[i] = value.bytes[i];
    im.bytes[i] = value.bytes[half + i];
  }
}

void const_complex_join(const typed_constant& re, const typed_constant& im, const int32_t& n, typed_constant& value) {
  // The bounds are those of const_complex_split; joining with n = 4 fills bytes 0..7 of value and
  // leaves the rest.
  const int32_t half = n < 0 ? 0 : (n > typed_constant_bytes / 2 ? typed_constant_bytes / 2 : n);
  for (int32_t i = 0; i < half; ++i) {
    value.bytes[i] = re.bytes[i];
    value.bytes[half + i] = im.bytes[i];
  }
}

}  // namespace lor
