// Numtext: real numbers as text and single floating-point operations.
#include "foundation/num_text.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lor {
namespace {

// Converts real numbers to and from text and carries out single operations chosen by a character,
// without keeping any state. Values travel in 8-byte slots, and the small copy helpers read or
// write a 4-byte integer or single in a slot's first bytes. The operation functions return false
// when they refuse a request, and then leave the result untouched.
constexpr double single_max = 3.4028234663852886e38;
constexpr double double_max = 1.7976931348623157e308;

float first_single(const double& slot) {
  float f;
  std::memcpy(&f, &slot, sizeof f);
  return f;
}

int32_t first_int32(const double& slot) {
  int32_t i;
  std::memcpy(&i, &slot, sizeof i);
  return i;
}

// Only the first sizeof v bytes change; for a 4-byte value the slot's other half keeps its old
// content, so the slot must not be read as a double afterwards.
template <class T> void store_first(double& slot, T v) { std::memcpy(&slot, &v, sizeof v); }

}  // namespace

int32_t real_truncate_to_int32(double value) {
  // The range test is false for NaN, which also gives INT_MIN, as the x86 conversion does.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

void real_from_text(double& result, const char* text, const int32_t& length) {
  if (length > real_text_max) return;
  char buffer[real_text_max + 1];
  int32_t n = 0;
  // "1.5D3" becomes "1.5e3" and reads as 1500. A leading blank or a length of 0 leaves an empty
  // buffer, which atof reads as 0.
  for (; n < length && text[n] != ' '; ++n) buffer[n] = (text[n] == 'D' || text[n] == 'd') ? 'e' : text[n];
  buffer[n] = '\0';
  result = std::atof(buffer);
}

int32_t real_to_text(const double& value, char* field, int32_t& field_length, const int32_t& kind) {
  char text[64];
  int n;
  if (kind == 0) {
    n = std::snprintf(text, sizeof text, "%.*E", 6, static_cast<double>(first_single(value)));
  } else if (kind == -1) {
    n = std::snprintf(text, sizeof text, "%.*E", 15, value);
    // Infinity and NaN print without an E, hence the null test.
    if (char* e = std::strchr(text, 'E')) *e = 'D';
  } else {
    n = std::snprintf(text, sizeof text, "%.*E_%d", 15, value, static_cast<int>(kind));
  }
  const int32_t len = n < 0 ? 0 : n;
  for (int32_t i = 0; i < field_length; ++i) field[i] = i < len ? text[i] : ' ';
  // On entry this is the room in the field, on return the full text length, which may be larger:
  // 1.5 with kind -1 in a field of 10 gives "1.50000000" and length 21. Set it again before
  // reusing the variable.
  field_length = len;
  return len;
}

bool real_binary_op(double& result, const double& a, const double& b, const char& op) {
  switch (op) {
    case '+': result = a + b; return true;
    case '-': result = a - b; return true;
    case '*': result = a * b; return true;
    case '/':
      // Also true for negative zero.
      if (b == 0.0) return false;
      result = a / b;
      return true;
    case '<': result = a < b ? 1.0 : 0.0; return true;
    case '>': result = a > b ? 1.0 : 0.0; return true;
    case '=': result = a == b ? 1.0 : 0.0; return true;
    default: return false;
  }
}

bool real_unary_op(double& result, const double* x, const int32_t& count, const char& letter) {
  const int32_t needed = letter == 'D' ? 2 : 1;
  if (count < needed) return false;
  switch (letter) {
    case '-': result = -x[0]; return true;
    case 'R': result = 1.0 / x[0]; return true;
    case 'r': result = static_cast<double>(1.0f / static_cast<float>(x[0])); return true;
    // Leaves an integer in the slot, which 'F' turns back into a double: 2.9 gives integer 2, then
    // 2.0. 'f' and 'd' pair up in the same way for singles.
    case 'I': store_first(result, real_truncate_to_int32(x[0])); return true;
    case 'F': result = static_cast<double>(first_int32(x[0])); return true;
    case 'f': store_first(result, static_cast<float>(x[0])); return true;
    case 'd': result = static_cast<double>(first_single(x[0])); return true;
    case 'X':
    case 'N': {
      // Comparisons with NaN are false, so a NaN in x[0] stays the answer while a later one is
      // passed over.
      double best = x[0];
      for (int32_t i = 1; i < count; ++i)
        if (letter == 'X' ? x[i] > best : x[i] < best) best = x[i];
      result = best;
      return true;
    }
    case 'A': result = std::fabs(x[0]); return true;
    case 'D': result = x[0] >= x[1] ? x[0] - x[1] : 0.0; return true;
    case 'S':
      // False for NaN, which therefore goes on to sqrt and comes back as NaN with a true return.
      if (x[0] < 0.0) return false;
      result = std::sqrt(x[0]);
      return true;
    default: return false;
  }
}

int32_t real_sign(const double& value) {
  if (value > 0.0) return 1;
  if (value == 0.0) return 0;
  return -1;
}

int32_t real_range_class(const double& value) {
  // The narrower range must be tested first, since its values also lie in the double range: 1e39
  // fails here and gives 2, infinity fails both tests and gives 3.
  if (value >= -single_max && value <= single_max) return 1;
  if (value >= -double_max && value <= double_max) return 2;
  return 3;
}

}  // namespace lor
