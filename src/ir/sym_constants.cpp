/*
 * Turns the text of a literal into a constant symbol with a type, a length for the character and
 * typeless kinds and, where it fits an int32_t, a known value. sym_constant is the entry: it
 * reuses the symbol already filed under the same text, or makes one and picks the typing rule by
 * the literal kind. The literal_ functions work on the text alone, while the sym_ helpers also
 * read or update the symbol record. A symbol's value is fixed once: flag_value_known marks it, and
 * the helpers leave a marked record as it is. The only state kept here is whether a Hollerith
 * constant has been created since the last initialisation.
 */
#include "ir/sym_constants.hpp"

#include <algorithm>
#include <string>

#include "foundation/name_table.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/logical_model.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct constants_state {
  // Set when sym_constant creates a symbol of kinds 12 to 17, and cleared only by
  // sym_constants_globals_init.
  bool hollerith_seen = false;
};
constants_state st;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The characters from..to (0-based, inclusive) of the text; empty when the span is.
counted_string span(counted_string text, int32_t from, int32_t to) {
  // Clamping the end and returning an empty span for a bad start lets callers pass ends such as
  // length - 2 without checking for short texts first.
  const int32_t last = std::min(to, text.length() - 1);
  if (from < 0 || from > last) return cs(text.addr, 0);
  return cs(text.addr + from, last - from + 1);
}

// A blank stands for a position outside the text, so callers can test the result as a non-digit
// without a bounds check.
char char_at(counted_string text, int32_t index) {
  return index >= 0 && index < text.length() ? text.addr[index] : ' ';
}

// The first value wins: a record already marked as known is not changed, so a later call with
// another value has no effect.
void set_value_once(int32_t number, int32_t value) {
  symbol_record* r = sym_fetch(number);
  if ((r->flags & flag_value_known) != 0) return;
  r->flags |= flag_value_known;
  r->value = value;
  sym_put(r);
}

// The complex type of one part by its exponent letter.
int32_t complex_part_type(counted_string part) {
  switch (literal_exponent_letter(part)) {
    case ' ': return typeoptions.default_complex_type;
    case 'D': case 'd': return 21;
    case 'E': case 'e': return 20;
    case 'Q': case 'q': return 22;
    default: sym_internal_error("Unknown exponent");
  }
}

// Bytes of an octal digit run: three bits a digit, less 2 for a first digit 1, less 1 for 2 or 3.
int32_t octal_bytes(int32_t digits, char first) {
  // Widened to 64 bits so that tripling a long run cannot overflow. For example, 377 gives 9 - 1 =
  // 8 bits and one byte, while 400 keeps 9 bits and needs two. A negative digit count from a short
  // text ends as 0 bytes.
  std::int64_t bits = std::int64_t{std::max(digits, int32_t{0})} * 3;
  if (first == '1') bits -= 2;
  if (first == '2' || first == '3') bits -= 1;
  return static_cast<int32_t>(std::max<std::int64_t>((bits + 7) / 8, 0));
}

// Returns true on failure, the reverse of the ok flags used by the decimal converters. A character
// outside the radix is reported with the given message. An empty run succeeds with value 0, and
// after a failure value holds only the digits read so far.
bool digits_value(counted_string digits, int32_t& value, int32_t radix, int32_t message) {
  value = 0;
  for (int32_t i = 0; i < digits.length(); ++i) {
    const char c = digits.addr[i];
    int32_t d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0 || d >= radix) {
      msg_report(message);
      return true;
    }
    // Tests before multiplying, so the arithmetic never leaves the int32_t range. In hex, 7FFFFFFF
    // passes because (2147483647 - 15) / 16 equals the 134217727 gathered so far; 80000000 fails
    // because 134217727 is less than 134217728.
    if ((2147483647 - d) / radix < value) return true;  // overflow, without a message
    value = value * radix + d;
  }
  return false;
}

}  // namespace

// Returns the symbol number and also stores it in number. A text already in the name table yields
// its existing symbol, whatever kind is passed. An empty text is neither looked up nor named, so
// each such call makes a new symbol.
int32_t sym_constant(counted_string text, int32_t kind, int32_t& number, bool /*flag*/) {
  const int32_t length = std::max(text.length(), int32_t{0});
  if (const int32_t found = length < 1 ? 0 : nt_lookup_main(text.addr, length); found != 0) {
    number = found;
    return number;
  }
  sym_note_name_length(length);
  symbol_record* r = sym_new(0, false);
  const int32_t n = r->number;
  // The name has to be set before the switch, because the integer rule converts the value from the
  // name table entry rather than from text.
  if (length >= 1) r->name = NT_ADD(text.addr, length, n);
  r->shape = shape_scalar;
  r->symbol_class = sym_class_constant;
  // Until flag_value_known is set, value holds the literal kind; a known value then replaces it.
  // Readers must test the flag before taking value as a number.
  r->value = kind;
  number = n;
  switch (kind) {
    case literal_integer:
      r->type = sym_integer_constant_type(n);
      break;
    case literal_real: case literal_double: case literal_quad:
      r->type = kind == literal_real ? type_float : kind == literal_double ? type_double : type_long_double;
      sym_constant_set_value(text, number);
      break;
    case literal_complex:
      sym_complex_constant_type(text, number);
      break;
    case literal_double_complex:
      r->type = type_complex_double;
      break;
    case literal_quad_complex:
      r->type = type_complex_long_double;
      break;
    case literal_true: case literal_false: {
      int32_t value = 0, type = 0;
      // When the logical model supplies no value, the type is not set here, value keeps the kind
      // and the flag stays clear.
      const bool stored = kind == literal_true ? logical_true_value(value, type) : logical_false_value(value, type);
      if (stored) {
        r->type = type;
        r->value = kind == literal_true ? value : 0;
        r->flags |= flag_value_known;
      }
      break;
    }
    case 12: case 13: case 14: case 15: case 16: case 17:
      r->type = type_address;
      r->length = literal_hollerith_length(text, kind);
      st.hollerith_seen = true;
      break;
    case 18: case 19: case 20: case 21: case 22: case 26: case 27:
      r->type = type_bit;
      r->length = literal_typeless_length(text, kind);
      break;
    case 23: case 24: case 25:
      r->type = type_int;
      r->length = literal_typeless_length(text, kind);
      sym_typeless_constant_value(text, number);
      break;
    case literal_pointer:
      r->type = type_pointer;
      break;
    case literal_quoted:
      r->type = type_character;
      r->length = literal_quoted_length(text);
      break;
    default:
      r->type = type_none;  // kinds 0, 1, 4 and unknown kinds have no rule
      break;
  }
  sym_put(r);
  return number;
}

// Gives a real literal an integer value when it has one: 1E3 becomes 1000, while 2.5 fails the
// conversion and the symbol stays without a known value.
void sym_constant_set_value(counted_string text, int32_t& number) {
  if ((sym_fetch(number)->flags & flag_value_known) != 0) return;
  std::uint8_t ok = 0;
  char letter = ' ';
  const int32_t value = literal_text_to_int(text, ok, letter);
  if (ok != 0) set_value_once(number, value);
}

// Converts a decimal literal whose value is a whole number of at most six digits; anything else
// gives ok = 0 and returns 0. The digits are gathered without the point, whose position is then
// moved by the exponent. For 12.50E1 the digits are 1250 with the point after 2; the exponent
// moves it to 3, the remaining 0 is dropped and the result is 125. letter receives the exponent
// letter, or a blank when there is none.
int32_t literal_text_to_int(counted_string text, std::uint8_t& ok, char& letter) {
  ok = 1;
  letter = ' ';
  const auto fail = [&ok]() {
    ok = 0;
    return int32_t{0};
  };
  std::string digits;  // significant digits of the mantissa
  bool sign_seen = false, negative = false, point_seen = false, any_digit = false, nonzero_seen = false;
  int32_t point = 0;  // significant digits before the decimal point
  int32_t i = 0;
  const int32_t length = text.length();
  for (; i < length; ++i) {
    const char c = text.addr[i];
    if (c == '+' || c == '-') {
      if (sign_seen || any_digit) return fail();
      sign_seen = true;
      negative = c == '-';
    } else if (c == '.') {
      if (point_seen) return fail();
      point_seen = true;
      point = static_cast<int32_t>(digits.size());
    } else if (c == '0') {
      // Leading zeros before the point are dropped so they do not count towards the six-digit
      // limit. Zeros after the point are kept, since they hold places: 0.05E2 gathers 05, and
      // moving the point by 2 gives 5.
      if (!digits.empty() || point_seen) digits.push_back(c);
      any_digit = true;
    } else if (c >= '1' && c <= '9') {
      digits.push_back(c);
      any_digit = nonzero_seen = true;
    } else if (c == 'D' || c == 'E' || c == 'Q' || c == 'S' || c == 'd' || c == 'e' || c == 'q' || c == 's') {
      letter = c;
      // A mantissa without a point has it implied after its last digit, and this must be fixed
      // before the exponent is applied.
      if (!point_seen) point = static_cast<int32_t>(digits.size());
      ++i;
      break;
    } else {
      return fail();
    }
  }
  if (!any_digit) return fail();
  if (!nonzero_seen) {
    digits.assign(1, '0');
    point = 1;
  } else if (!point_seen && letter == ' ') {
    point = static_cast<int32_t>(digits.size());
  }
  if (letter != ' ') {
    std::string exponent;
    bool exponent_sign = false, exponent_negative = false, exponent_digit = false;
    for (; i < length; ++i) {
      const char c = text.addr[i];
      if ((c == '+' || c == '-') && !exponent_sign && !exponent_digit) {
        exponent_sign = true;
        exponent_negative = c == '-';
      } else if (is_digit(c)) {
        // Leading zeros are skipped, but exponent_digit still records them, so E00 counts as an
        // exponent of 0 and a bare E fails.
        if (c != '0' || !exponent.empty()) exponent.push_back(c);
        exponent_digit = true;
      } else {
        return fail();
      }
    }
    if (!exponent_digit) return fail();
    std::uint8_t exponent_ok = 0;
    const counted_string e = cs(exponent.data(), static_cast<int32_t>(exponent.size()));
    const int32_t value = literal_digits_to_int(e, e.length(), exponent_ok);
    if (exponent_ok == 0) return fail();
    // Added in 64 bits, because the exponent alone may be as large as 2147483647.
    const std::int64_t moved = std::int64_t{point} + (exponent_negative ? -std::int64_t{value} : value);
    if (moved < 0 || moved > 6) return fail();
    point = static_cast<int32_t>(moved);
  }
  if (point < 0 || point > 6) return fail();
  // An exponent can move the point past the gathered digits; zeros fill the gap, as 1E3 turns from
  // 1 into 1000.
  if (static_cast<int32_t>(digits.size()) < point) digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  // Digits right of the point must all be zero, otherwise the number has a fraction and no integer
  // value.
  for (std::size_t k = static_cast<std::size_t>(point); k < digits.size(); ++k)
    if (digits[k] != '0') return fail();
  std::uint8_t value_ok = 0;
  const int32_t value = literal_digits_to_int(cs(digits.data(), point), point, value_ok);
  if (value_ok == 0) return fail();
  return negative ? -value : value;
}

// Reads count decimal digits, taking those beyond the end of the text as zeros: 12 with a count of
// 4 gives 1200. A non-digit or a result above 2147483647 clears ok and returns 0; a count of 0
// succeeds with 0.
int32_t literal_digits_to_int(counted_string digits, int32_t count, std::uint8_t& ok) {
  ok = 1;
  int32_t value = 0;
  const int32_t present = std::max(std::min(count, digits.length()), int32_t{0});
  for (int32_t i = 0; i < present; ++i) {
    const char c = digits.addr[i];
    const int32_t d = c - '0';
    // 214748364 is 2147483647 / 10, so at that value only a last digit up to 7 still fits.
    if (!is_digit(c) || value > 214748364 || (value == 214748364 && d > 7)) {
      ok = 0;
      return 0;
    }
    value = value * 10 + d;
  }
  for (int32_t i = present; i < count; ++i) {
    if (value > 214748364) {
      ok = 0;
      return 0;
    }
    value *= 10;
  }
  return value;
}

// Returns the first letter after a numeric start, in the case it was written, or a blank when the
// text does not start like a number or has no letter. So .5E3 gives E and -1.5 gives a blank.
char literal_exponent_letter(counted_string text) {
  const char c0 = char_at(text, 0);
  const bool number_start = is_digit(c0) || ((c0 == '+' || c0 == '-' || c0 == '.') && is_digit(char_at(text, 1)));
  if (!number_start) return ' ';
  for (int32_t i = 1; i < text.length(); ++i)
    if (is_letter(text.addr[i])) return text.addr[i];
  return ' ';
}

// Stores the type in the record, unlike the integer rule, which returns it.
void sym_complex_constant_type(counted_string text, int32_t& number) {
  symbol_record* r = sym_fetch(number);
  if ((r->flags & flag_value_known) != 0) return;
  // "(re,im)": the real part after the parenthesis up to the first comma, the imaginary part
  // after it up to the character before the last.
  int32_t comma = -1;
  for (int32_t i = 1; i < text.length() && comma < 0; ++i)
    if (text.addr[i] == ',') comma = i;
  // Without a comma the imaginary part is empty and so counts as the default complex type.
  const counted_string real_part = comma < 0 ? span(text, 1, text.length() - 1) : span(text, 1, comma - 1);
  const counted_string imaginary = comma < 0 ? span(text, 0, -1) : span(text, comma + 1, text.length() - 2);
  // The larger code wins, so the wider part decides: (1.0E0,2.0D0) gives 20 and 21, and the
  // constant becomes 21.
  r->type = std::max(complex_part_type(real_part), complex_part_type(imaginary));
  sym_put(r);
}

// Records the value in the symbol but only returns the type, which the caller has to store. A
// number too large for the conversion returns 15 and leaves the value unknown.
int32_t sym_integer_constant_type(int32_t number) {
  symbol_record* r = sym_fetch(number);
  if ((r->flags & flag_value_known) != 0) return r->type;
  bool overflow = false;
  const int32_t value = r->name >= 0 ? NTBC2I(r->name, overflow) : 0;
  if (overflow) return 15;
  r->flags |= flag_value_known;
  r->value = value;
  sym_put(r);
  // Until kernel control has set the default integer code, the code of the integer size stands in.
  int32_t start = typeoptions.default_integer_type;
  if (start < 12 || start > 16) start = type_code_for_size(11, 16, switch_block.integer_size);
  if (start < 12 || start > 16) start = 16;
  // Starts at the default integer code and goes upwards, so a constant never gets a lower code
  // just because it would fit there. Code 16 is the fallback and is not tested.
  for (int32_t t = start; t < 16; ++t) {
    if (type_size(t) < 1) return t - 1;  // a code without a fixed size ends the search
    if (safe_is_representable(t, value)) return t;
  }
  return 16;
}

// Finds the digits by where the radix letter stands: Z'1F' has them from index 2, '1F'X from index
// 1, and $1F after the sign; all three give 31. error starts as true, so a text of no listed form
// leaves the value unset.
void sym_typeless_constant_value(counted_string text, int32_t& number) {
  const int32_t length = text.length();
  if (length < 1) return;
  const char c = text.addr[0];
  const char z = text.addr[length - 1];
  int32_t value = 0;
  bool error = true;
  if (c == 'Z' || c == 'X') {
    error = literal_hex_digits_value(span(text, 2, length - 2), value);
  } else if (c == 'O') {
    error = literal_octal_digits_value(span(text, 2, length - 2), value);
  } else if (c == '\'' || c == '"') {
    if (z == 'X') error = literal_hex_digits_value(span(text, 1, length - 3), value);
    if (z == 'O') error = literal_octal_digits_value(span(text, 1, length - 3), value);
  } else if (c == '$') {
    error = literal_hex_digits_value(span(text, 1, length - 1), value);
  }
  if (!error) set_value_once(number, value);
}

bool literal_hex_digits_value(counted_string digits, int32_t& value) { return digits_value(digits, value, 16, 10011); }

bool literal_octal_digits_value(counted_string digits, int32_t& value) { return digits_value(digits, value, 8, 10009); }

// Counts the characters a quoted literal stands for, a doubled quote inside counting as one:
// 'it''s' has 7 characters, 5 between the quotes, and yields 4. A text without matching outer
// quotes counts in full.
int32_t literal_quoted_length(counted_string text) {
  const int32_t length = text.length();
  if (length < 2) return std::max(length, int32_t{0});
  const char q = text.addr[0];
  if ((q != '\'' && q != '"') || text.addr[length - 1] != q) return length;
  int32_t result = length - 2;
  for (int32_t i = 1; i < length - 1; ++i) {
    // The bound on i + 1 keeps the closing quote from being taken as the second half of a pair.
    if (text.addr[i] == q && i + 1 < length - 1 && text.addr[i + 1] == q) {
      --result;
      ++i;  // the second of the pair
    }
  }
  return result;
}

// For kinds 12 to 14 the length is the number written before the letter, so 5HHELLO gives 5, and a
// text without the letter gives 0. Kinds 15 to 17 are quoted with one trailing letter, which is
// cut off before the quoted length is taken.
int32_t literal_hollerith_length(counted_string text, int32_t kind) {
  const auto counted_by = [&text](char upper, char lower, char upper2, char lower2) {
    for (int32_t i = 0; i < text.length(); ++i) {
      const char c = text.addr[i];
      if (c == upper || c == lower || c == upper2 || c == lower2) {
        int32_t count = 0;
        if (safe_parse_decimal(count, cs(text.addr, i))) return count;
        return text.length() - i - 1;  // the count overflows: the characters after the letter
      }
    }
    return int32_t{0};
  };
  switch (kind) {
    case 12: case 13: return counted_by('H', 'h', 'L', 'l');
    case 14: return counted_by('R', 'r', 'R', 'r');
    case 15: case 16: case 17: return literal_quoted_length(span(text, 0, text.length() - 2));
    default: return 0;
  }
}

// Gives the bytes needed for the digits, worked out from the text length less its delimiters; the
// digits themselves are not checked.
int32_t literal_typeless_length(counted_string text, int32_t kind) {
  const int32_t length = text.length();
  switch (kind) {
    case 18: return octal_bytes(length - 3, char_at(text, 2));
    // Three delimiter characters leave length - 3 hex digits, two to a byte and rounded up: Z'1F3'
    // gives (6 - 2) / 2 = 2.
    case 19: case 21: case 25: return std::max((length - 2) / 2, int32_t{0});
    case 20: return octal_bytes(length - 3, char_at(text, 1));
    case 22: return std::max((length + 1) / 2, int32_t{0});
    case 23: return octal_bytes(length - 1, char_at(text, 1));
    case 24: return octal_bytes(length - 2, char_at(text, 2));
    case 26: return octal_bytes(length - 1, char_at(text, 0));
    // Eight binary digits to a byte, rounded up: with three delimiters, (length - 3 + 7) / 8 is
    // (length + 4) / 8, so nine digits need two bytes.
    case 27: return std::max((length + 4) / 8, int32_t{0});
    default: return 0;
  }
}

// Copies at most length characters, limited by both the text and the capacity, and reports the
// count in buffer_length. No terminating null is written, and the result is always false, even
// when the text was cut short.
bool literal_copy_text(counted_string text, int32_t length, int32_t /*kind*/, char* buffer, int32_t capacity,
                       int32_t& buffer_length) {
  // The inner max keeps the upper limit at 0 or more, since std::clamp requires it not to be below
  // the lower one.
  const int32_t n = std::clamp(std::min(length, text.length()), int32_t{0}, std::max(capacity, int32_t{0}));
  std::copy(text.addr, text.addr + n, buffer);
  buffer_length = n;
  return false;
}

bool sym_hollerith_seen() { return st.hollerith_seen; }

void sym_constants_globals_init() { st = constants_state{}; }

}  // namespace lor
