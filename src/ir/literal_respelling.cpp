/*
 * Turns the text of a numeric literal into the text of the same literal in another type and makes
 * a constant symbol of it. literal_can_respell finds the constant behind an operand and hands it
 * to literal_respell, which scans the text once for the point, the exponent letter and the last
 * non-zero digit. These positions then decide whether a letter is appended or replaced, or the
 * digits are rebuilt as an integer. Positions are 1-based throughout, with 0 for absent, so
 * character x is text[x - 1].
 */
#include "ir/literal_respelling.hpp"

#include <string>
#include <vector>

#include "foundation/type_code_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_constants.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"

namespace lor {

namespace {

// Integer texts longer than this are not made (they could never be a 4-byte integer but for
// leading zeros, and an exponent must not make the text unbounded).
constexpr int32_t integer_text_limit = 4096;
// Digits are added only while the value is below this, so it stays under a million and cannot
// overflow: for 1E1234567 it stops at 123456 and the last digit is passed over.
constexpr int32_t exponent_limit = 100000;
constexpr int32_t widen_any_literal = 0x100;

// The exponent letter decides the form; form_decimal is a text with a point and no letter.
enum literal_form : int32_t { form_integer = 1, form_decimal = 2, form_single = 3, form_double = 4, form_quad = 5 };

// The exponent after the letter at x (1-based): an optional sign, then digits.
int32_t exponent_value(const char* text, int32_t length, int32_t x) {
  int32_t i = x + 1;
  bool negative = false;
  if (i <= length && (text[i - 1] == '+' || text[i - 1] == '-')) {
    negative = text[i - 1] == '-';
    ++i;
  }
  int32_t e = 0;
  for (; i <= length; ++i) {
    const char c = text[i - 1];
    if (c < '0' || c > '9') break;
    if (e < exponent_limit) e = e * 10 + (c - '0');
  }
  return negative ? -e : e;
}

int32_t make_constant(const std::string& text, int32_t kind) {
  int32_t number = 0;
  sym_constant(cs(text.data(), static_cast<int32_t>(text.size())), kind, number, false);
  return number;
}

int32_t symbol_type(int32_t symbol) { return sym_fetch(symbol)->type; }

// The integer text's constant when it is a 4-byte integer, else -1.
int32_t integer_constant_of(const std::string& text, int32_t length, int32_t p, int32_t x) {
  // The s > 0 test keeps the -1 of an overlong text away from sym_fetch. A number too large for
  // type 14 is only recognised by the type its constant received.
  const int32_t s = literal_real_to_integer_text(text.data(), length, p, x);
  return s > 0 && symbol_type(s) == 14 ? s : -1;
}

// The text is taken by value, so the caller's copy keeps its letter. x must be a real position,
// not 0.
std::string with_letter(std::string text, int32_t x, char letter) {
  text[static_cast<std::size_t>(x - 1)] = letter;
  return text;
}

}  // namespace

// Moves the point by the exponent and compares it with the last non-zero digit; without a point
// the exponent letter's position stands in for it. For 1.5E2 that gives 2 + 2 = 4 > 3, true; for
// 15E-1 it gives 3 - 1 = 2 > 2, false. A zero literal is whole whatever its exponent. exponent
// must be the position of a letter.
bool literal_is_whole(const char* text, int32_t length, int32_t point, int32_t exponent, int32_t last_nonzero) {
  if (last_nonzero == 0) return true;
  const int32_t e = exponent_value(text, length, exponent);
  return (point > 0 ? point + e : exponent + e) > last_nonzero;
}

// q - 1 characters stand before the point, f digits after it, and n is the length of the integer
// part once the exponent is applied. Any fraction left over is cut off, not rounded.
int32_t literal_real_to_integer_text(const char* text, int32_t length, int32_t point, int32_t exponent) {
  const int32_t e = exponent_value(text, length, exponent);
  const int32_t q = point > 0 ? point : exponent;
  const int32_t f = point > 0 ? exponent - point - 1 : 0;
  const int32_t n = q - 1 + e;
  std::string out;
  if (n < 1) {
    out = "0";
  } else if (n < q) {
    // A zero or negative exponent only shortens the leading digits: 123.4E-1 has n = 2 and gives
    // 12.
    out.assign(text, static_cast<std::size_t>(n));
  } else {
    // Only this branch can outgrow the literal itself, so only it needs the limit.
    if (n > integer_text_limit) return -1;
    out.assign(text, static_cast<std::size_t>(q - 1));
    if (f == 0) {
      out.append(static_cast<std::size_t>(n - (q - 1)), '0');
    } else if (f < e) {
      // The exponent reaches beyond the fraction, so all its digits are used and zeros fill up to
      // n: 1.5E2 has n = 3 and gives 1, 5 and one 0.
      out.append(text + point, static_cast<std::size_t>(f));
      out.append(static_cast<std::size_t>(n) - out.size(), '0');
    } else {
      // The fraction has at least e digits, and the first e of them move before the point:
      // 1.2345E2 gives 123.
      out.append(text + point, static_cast<std::size_t>(e));
    }
  }
  return make_constant(out, literal_integer);
}

// Classifies the text first and then chooses by form and target. Widening to a longer real is held
// back for fractions, because a single-precision 0.1 and 0.1D0 are different values; narrowing has
// no such test.
int32_t literal_respell(int32_t constant_symbol, int32_t target) {
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()));
  int32_t length = 0;
  sym_name(constant_symbol, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  const std::string text(buffer.data(), static_cast<std::size_t>(length));

  int32_t form = form_integer;
  int32_t p = 0, x = 0, last = 0;
  for (int32_t pos = 1; pos <= length; ++pos) {
    switch (text[static_cast<std::size_t>(pos - 1)]) {
      case '+': case '-': case '0': break;
      case '.': p = pos; form = form_decimal; break;
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        // Digits after the exponent letter are left out, since last describes the number's own
        // digits.
        if (x == 0) last = pos;
        break;
      case 'E': case 'e': case 'S': case 's': x = pos; form = form_single; break;
      case 'D': case 'd': x = pos; form = form_double; break;
      case 'Q': case 'q': x = pos; form = form_quad; break;
      // Any other character, such as the underscore in 1_8, makes the literal unfit. This returns
      // before the target is checked.
      default: return -1;
    }
  }
  if (target != type_int && target != type_float && target != type_double && target != type_long_double)
    expr_internal_error("Bad intrinsic expr_type");

  const bool widen = (typecast_mode() & widen_any_literal) != 0;
  switch (form) {
    case form_integer:
      switch (target) {
        case type_int: return symbol_type(constant_symbol) == type_int ? 0 : -1;
        case type_float: return make_constant(text + ".", literal_real);
        case type_double: return make_constant(text + "D0", literal_double);
        default: return make_constant(text + "Q0", literal_quad);
      }
    case form_decimal:
      switch (target) {
        // The fraction is dropped: 7.9 gives 7, and .5, with nothing before the point, gives 0.
        case type_int: return make_constant(p == 1 ? std::string("0") : text.substr(0, static_cast<std::size_t>(p - 1)),
                                      literal_integer);
        case type_float: return 0;
        // last < p means that only zeros follow the point: 25.0 becomes 25.0D0, while 2.5 is
        // refused unless widen is set.
        case type_double: return last < p || widen ? make_constant(text + "D0", literal_double) : -1;
        default: return last < p || widen ? make_constant(text + "Q0", literal_quad) : -1;
      }
    case form_single:
      switch (target) {
        case type_int: return integer_constant_of(text, length, p, x);
        case type_float: return 0;
        case type_double:
          return literal_is_whole(text.data(), length, p, x, last) || widen
                     ? make_constant(with_letter(text, x, 'D'), literal_double)
                     : -1;
        default:
          return literal_is_whole(text.data(), length, p, x, last) || widen
                     ? make_constant(with_letter(text, x, 'Q'), literal_quad)
                     : -1;
      }
    case form_double:
      switch (target) {
        case type_int: return integer_constant_of(text, length, p, x);
        case type_float: return make_constant(with_letter(text, x, 'E'), literal_real);
        case type_double: return 0;
        default:
          return literal_is_whole(text.data(), length, p, x, last) || widen
                     ? make_constant(with_letter(text, x, 'Q'), literal_quad)
                     : -1;
      }
    default:
      switch (target) {
        case type_int: return integer_constant_of(text, length, p, x);
        case type_float: return make_constant(with_letter(text, x, 'E'), literal_real);
        case type_double: return make_constant(with_letter(text, x, 'D'), literal_double);
        default: return 0;
      }
  }
}

// Refusing other targets here keeps literal_respell from raising its internal error. On an early
// false symbol is not written; after a failed respelling it holds -1.
bool literal_can_respell(const expression_node* operand, int32_t target, int32_t& symbol) {
  if (target != type_int && target != type_float && target != type_double && target != type_long_double) return false;
  int32_t c = 0;
  if (operand->type_of_operation == op_constant) {
    if (target == 14) {
      symbol = 0;
      return true;
    }
    // The operand holds its value directly, so a constant symbol is made first to give
    // literal_respell a text to work on.
    sym_constant_from_int(operand->left_value(), c);
  } else if (operand->type_of_operation == op_ref_use) {
    c = operand->right_value();
    // The symbol number is checked against the table before sym_fetch uses it.
    if (c < 1 || c > sym_count()) return false;
    const symbol_record* r = sym_fetch(c);
    if ((r->flags & flag_enumerator) != 0 || r->symbol_class != sym_class_constant || r->shape != 2 ||
        r->type < type_integer_default || r->type > type_long_double)
      return false;
  } else {
    return false;
  }
  symbol = literal_respell(c, target);
  // 0 counts as success: the operand can stay as it is.
  return symbol >= 0;
}

}  // namespace lor
