#include "foundation/safeops.hpp"

#include "foundation/type_code_names.hpp"
#include "foundation/type_sizes.hpp"

#include <limits>

namespace lor {
namespace {

constexpr int32_t int_smallest = std::numeric_limits<int32_t>::min();
constexpr int32_t int_largest = std::numeric_limits<int32_t>::max();
constexpr int32_t first_integer_code = type_integer_default, last_integer_code = type_long_long;
constexpr int32_t integer_code_count = last_integer_code - first_integer_code + 1;

struct safeops_state {
  int32_t smallest[integer_code_count] = {};
  int32_t largest[integer_code_count] = {};
  bool ranges_filled = false;
  bool initialised = false;
};
safeops_state st;

bool is_integer_code(int32_t code) { return code >= first_integer_code && code <= last_integer_code; }

// The exact result of a 32-bit operation, computed in 64 bits, goes to out only when it fits.
bool store_if_fits(int32_t& out, std::int64_t exact) {
  if (exact < int_smallest || exact > int_largest) return false;
  out = static_cast<int32_t>(exact);
  return true;
}

void ensure_ranges() {
  if (!st.ranges_filled) safe_module_init();
}

}  // namespace

bool safe_add(int32_t& out, int32_t a, int32_t b) { return store_if_fits(out, std::int64_t{a} + b); }

bool safe_subtract(int32_t& out, int32_t a, int32_t b) { return store_if_fits(out, std::int64_t{a} - b); }

bool safe_multiply(int32_t& out, int32_t a, int32_t b) { return store_if_fits(out, std::int64_t{a} * b); }

// The smallest integer divided by -1 is 2147483648, which does not fit.
bool safe_divide(int32_t& out, int32_t a, int32_t b) { return b != 0 && store_if_fits(out, std::int64_t{a} / b); }

bool safe_negate(int32_t& out, int32_t a) { return store_if_fits(out, -std::int64_t{a}); }

bool safe_power(int32_t& out, int32_t base, int32_t exponent) {
  if (exponent < 0) return false;
  // Bases 0, 1 and -1 never overflow; their powers are known without the long multiplication loop.
  if (exponent == 0 || base == 1) {
    out = 1;
    return true;
  }
  if (base == 0) {
    out = 0;
    return true;
  }
  if (base == -1) {
    out = (exponent & 1) != 0 ? -1 : 1;
    return true;
  }
  // |base| >= 2: at most 31 multiplications before the product leaves the range.
  int32_t result = 1;
  for (int32_t i = 0; i < exponent; ++i)
    if (!safe_multiply(result, result, base)) return false;
  out = result;
  return true;
}

int32_t safe_gcd(int32_t a, int32_t b) {
  // Magnitudes as unsigned 32-bit values, so that the smallest integer has one.
  std::uint32_t x = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  std::uint32_t y = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
  while (y != 0) {
    std::uint32_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(x);  // 2147483648 becomes the smallest integer
}

bool safe_lcm(int32_t& out, int32_t a, int32_t b) {
  int32_t quotient = 0;
  if (!safe_divide(quotient, b, safe_gcd(a, b))) return false;
  return safe_multiply(out, a, quotient);
}

bool safe_parse_decimal(int32_t& out, counted_string digits) {
  out = 0;
  const int32_t n = digits.length();
  for (int32_t k = 0; k < n; ++k) {
    const char c = digits.addr[k];
    if (c < '0' || c > '9') return true;
    const int32_t d = c - '0';
    if (out > int_largest / 10 || (out == int_largest / 10 && d > int_largest % 10)) return false;
    out = out * 10 + d;
  }
  return true;
}

bool safe_is_representable(int32_t type_code, int32_t value) {
  if (!is_integer_code(type_code)) return false;
  ensure_ranges();
  const int32_t k = type_code - first_integer_code;
  return value >= st.smallest[k] && value <= st.largest[k];
}

void safe_module_init() {
  for (int32_t code = first_integer_code; code <= last_integer_code; ++code) {
    const int32_t s = type_size(code);  // the default size and the widest have none
    int32_t smallest = 0, largest = -1;  // no fixed size: nothing is representable
    if (s == 1) {
      smallest = -128;
      largest = 127;
    } else if (s == 2) {
      smallest = -32768;
      largest = 32767;
    } else if (s > 0) {
      // 8-byte integers are held to the 32-bit range, as are all sizes of 4 bytes and more.
      largest = 8 * std::int64_t{s} - 1 >= 31 ? int_largest : (int32_t{1} << (8 * s - 1)) - 1;
      smallest = -largest - 1;
    }
    st.smallest[code - first_integer_code] = smallest;
    st.largest[code - first_integer_code] = largest;
  }
  st.ranges_filled = true;
}

void safeops_module_init() { st.initialised = true; }
bool safeops_initialised() { return st.initialised; }
void safeops_module_reset() { st = safeops_state{}; }

}  // namespace lor
