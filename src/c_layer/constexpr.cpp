// Constexpr: the integer constant-expression evaluator (see the header for the rules of widths).
#include "c_layer/constexpr.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/typed_constant.hpp"
#include "ir/value_store.hpp"
#include "messages/bigops.hpp"
#include "restructure/literals.hpp"

namespace lor {
namespace {

bool is_integer_code(int32_t t) { return type_is_integer(t); }
bool is_real_code(int32_t t) { return type_is_real(t); }
// Real and complex codes; eight-byte integers are folded in 64 bits and are not big here.
bool is_big_code(int32_t t) { return t >= type_float && t <= type_complex_long_double; }
// The logical and integer codes.
bool is_strict_code(int32_t t) { return t >= type_logical_default && t <= type_long_long; }

// --- Integer types and values. ---

struct int_type {
  int32_t bytes = 4;  // 1 to 8
  bool is_unsigned = false;
};

int32_t clamp_bytes(int64_t b) { return b < 1 ? 1 : b > 8 ? 8 : static_cast<int32_t>(b); }
int_type int_int() { return {clamp_bytes(switch_block.c_int_size), false}; }
int_type address_type() { return {clamp_bytes(switch_block.c_pointer_size), true}; }

// A value of its type: bits holds the value extended to 64 bits (sign-extended for a signed type,
// zero-extended for an unsigned one), so that it is also the value read as int64 or uint64.
struct value {
  std::uint64_t bits = 0;
  int_type t;
};

std::uint64_t normalize(std::uint64_t bits, int_type t) {
  const int32_t w = t.bytes * 8;
  if (w >= 64) return bits;
  const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
  bits &= mask;
  if (!t.is_unsigned && ((bits >> (w - 1)) & 1u) != 0) bits |= ~mask;
  return bits;
}
// C's conversion of the value to the type (modulo 2^width, as the host narrows).
value convert(value v, int_type t) { return {normalize(v.bits, t), t}; }
value of_int32(int32_t v, int_type t) {
  return {normalize(static_cast<std::uint64_t>(static_cast<int64_t>(v)), t), t};
}
int64_t signed_of(const value& v) { return static_cast<int64_t>(v.bits); }
int64_t signed_min(int_type t) { return t.bytes >= 8 ? INT64_MIN : -(int64_t{1} << (t.bytes * 8 - 1)); }
int64_t signed_max(int_type t) { return t.bytes >= 8 ? INT64_MAX : (int64_t{1} << (t.bytes * 8 - 1)) - 1; }

bool fits_int32(const value& v) {
  if (v.t.is_unsigned) return v.bits <= std::uint64_t{INT32_MAX};
  const int64_t s = signed_of(v);
  return s >= INT32_MIN && s <= INT32_MAX;
}
int32_t as_int32(const value& v) { return static_cast<int32_t>(signed_of(v)); }

// The integer promotions: a type narrower than int becomes int.
int_type promote(int_type t) { return t.bytes < int_int().bytes ? int_int() : t; }
// The usual arithmetic conversions of two integer types, by width and signedness (two's complement,
// so a wider signed type holds every value of a narrower unsigned one).
int_type usual_conversions(int_type a, int_type b) {
  a = promote(a);
  b = promote(b);
  if (a.is_unsigned == b.is_unsigned) return a.bytes >= b.bytes ? a : b;
  const int_type s = a.is_unsigned ? b : a;
  const int_type u = a.is_unsigned ? a : b;
  return u.bytes >= s.bytes ? u : s;
}

bool qualified_unsigned(const c_type_node* c) {
  std::uint32_t q = c->qualifiers;
  // The unfolded two-node specifier forms (short int, long int ...) carry bits on either node.
  if (c->next != nullptr && c->next->kind <= ctype_long_long) q |= c->next->qualifiers;
  return (q & ctype_qualifier_unsigned) != 0;
}

// The kind a chain's first node stands for, the two-node specifier forms folded.
std::uint32_t effective_kind(const c_type_node* c) {
  const std::uint32_t k = c->kind;
  const std::uint32_t n = c->next != nullptr ? c->next->kind : ctype_kind_count;
  switch (k) {
    case ctype_int:
      if (n == ctype_short) return ctype_short;
      if (n == ctype_long) return ctype_long;
      return k;
    case ctype_long:
      if (n == ctype_float) return ctype_double;
      if (n == ctype_double) return ctype_long_double;
      return k;
    case ctype_float: return n == ctype_long ? ctype_double : k;
    case ctype_double: return n == ctype_long ? ctype_long_double : k;
    default: return k;
  }
}

// The integer type a chain gives a value: the switch block's sizes; pointers, arrays and
// functions are addresses; a chain without an integer meaning gives the fallback.
int_type type_of_chain(const c_type_node* c, int_type fallback) {
  for (int32_t guard = 0; c != nullptr && guard < 64; ++guard) {
    switch (effective_kind(c)) {
      case ctype_char: {
        bool u = switch_block.plain_char_unsigned != 0;
        if ((c->qualifiers & ctype_qualifier_unsigned) != 0) u = true;
        if ((c->qualifiers & ctype_qualifier_signed) != 0) u = false;
        return {clamp_bytes(switch_block.c_char_size), u};
      }
      case ctype_short: return {clamp_bytes(switch_block.c_short_size), qualified_unsigned(c)};
      case ctype_int: return {clamp_bytes(switch_block.c_int_size), qualified_unsigned(c)};
      case ctype_long: return {clamp_bytes(switch_block.c_long_size), qualified_unsigned(c)};
      case ctype_long_long: return {clamp_bytes(switch_block.c_long_long_size), qualified_unsigned(c)};
      case ctype_enum: return {clamp_bytes(switch_block.c_enum_size), false};
      case ctype_bit_field: c = c->next; continue;  // its base type
      case ctype_pointer: case ctype_array: case ctype_function: return address_type();
      default: return fallback;
    }
  }
  return fallback;
}

// The C type of a leaf (a constant or a symbol reference) as an integer type; without an integer
// C type, the standard type of its IR type code, and int when that is none either.
int_type leaf_type(const expression_node* e) {
  const int_type fallback = type_of_chain(ctype_standard_for_ir_type(e->type), int_int());
  return type_of_chain(ctype_of_expression_shared(e), fallback);
}

// --- Results. ---

struct result {
  bool acceptable = false;
  bool constant = false;
  bool opaque = false;  // constant without a value the evaluator knows (a string constant)
  value v;              // its type always; its value when known
};

bool known(const result& r) { return r.constant && !r.opaque; }
result not_acceptable(int_type t = int_int()) { return {false, false, false, {0, t}}; }
result not_constant(bool acceptable, int_type t = int_int()) { return {acceptable, false, false, {0, t}}; }
result constant(value v, bool acceptable = true) { return {acceptable, true, false, v}; }

// The truth of a value under the target's logical model; a value beyond 32 bits is decided only by
// a model that counts every nonzero integer as true.
int32_t truth_of(const value& v, int32_t type_code) {
  if (fits_int32(v)) return logical_truth_of_value(as_int32(v), type_code);
  const bool nonzero_model = logical_truth_of_value(0, type_code) == truth_false &&
                             logical_truth_of_value(1, type_code) == truth_true &&
                             logical_truth_of_value(2, type_code) == truth_true &&
                             logical_truth_of_value(-1, type_code) == truth_true;
  return nonzero_model ? truth_true : truth_undecided;
}

// The logical model's true or false value as an int constant; not constant under a model without it.
result logical_result(bool truth, bool acceptable) {
  int32_t v = 0, type_code = 0;
  const bool ok = truth ? logical_true_value(v, type_code) : logical_false_value(v, type_code);
  if (!ok) return not_constant(acceptable);
  return constant(of_int32(v, int_int()), acceptable);
}

// --- Arithmetic in a type: false for signed overflow and for what has no value (zero divisor, the
// smallest value divided by -1). ---

bool signed_in_range(int64_t r, int_type t, value& out) {
  if (r < signed_min(t) || r > signed_max(t)) return false;
  out = {static_cast<std::uint64_t>(r), t};
  return true;
}

bool arithmetic(int32_t op, const value& a0, const value& b0, value& out) {
  const int_type t = usual_conversions(a0.t, b0.t);
  const value a = convert(a0, t), b = convert(b0, t);
  if (t.is_unsigned) {
    const std::uint64_t x = a.bits, y = b.bits;
    std::uint64_t r = 0;
    switch (op) {
      case op_add: r = x + y; break;
      case op_subtract: r = x - y; break;
      case op_multiply: r = x * y; break;
      case op_divide: if (y == 0) return false; r = x / y; break;
      case op_mod: if (y == 0) return false; r = x % y; break;
      default: return false;
    }
    out = {normalize(r, t), t};
    return true;
  }
  const int64_t x = signed_of(a), y = signed_of(b);
  int64_t r = 0;
  switch (op) {
    case op_add: if (__builtin_add_overflow(x, y, &r)) return false; break;
    case op_subtract: if (__builtin_sub_overflow(x, y, &r)) return false; break;
    case op_multiply: if (__builtin_mul_overflow(x, y, &r)) return false; break;
    case op_divide:
    case op_mod:
      // The smallest value by -1 overflows in both: its quotient does not fit and the host traps.
      if (y == 0 || (x == signed_min(t) && y == -1)) return false;
      r = op == op_divide ? x / y : x % y;
      break;
    default: return false;
  }
  return signed_in_range(r, t, out);
}

enum class power_outcome { value, overflow, negative_exponent };

power_outcome power(const value& a0, const value& b0, value& out) {
  const int_type t = usual_conversions(a0.t, b0.t);
  const value a = convert(a0, t), b = convert(b0, t);
  if (!t.is_unsigned && signed_of(b) < 0) return power_outcome::negative_exponent;
  std::uint64_t e = b.bits;
  if (t.is_unsigned) {
    std::uint64_t r = 1, base = a.bits;
    for (; e != 0; e >>= 1) {
      if ((e & 1u) != 0) r *= base;
      base *= base;
    }
    out = {normalize(r, t), t};
    return power_outcome::value;
  }
  int64_t r = 1, base = signed_of(a);
  for (; e != 0; e >>= 1) {
    if ((e & 1u) != 0 && (__builtin_mul_overflow(r, base, &r) || r < signed_min(t) || r > signed_max(t)))
      return power_outcome::overflow;
    // A square that overflows while exponent bits remain means the result overflows too (only
    // 0, 1 and -1 have powers that stay small, and their squares do not overflow).
    if ((e >> 1) != 0 &&
        (__builtin_mul_overflow(base, base, &base) || base < signed_min(t) || base > signed_max(t)))
      return power_outcome::overflow;
  }
  out = {static_cast<std::uint64_t>(r), t};
  return power_outcome::value;
}

value bitwise(int32_t op, const value& a0, const value& b0) {
  const int_type t = usual_conversions(a0.t, b0.t);
  const std::uint64_t x = convert(a0, t).bits, y = convert(b0, t).bits;
  const std::uint64_t r = op == op_bit_and ? (x & y) : op == op_bit_or ? (x | y) : (x ^ y);
  return {normalize(r, t), t};
}

// A shift in the promoted type of the left operand. The count is taken modulo the width (32 for an
// int); a negative count shifts the other way by its magnitude. The left shift moves bits as the
// host does; the right shift is arithmetic for a signed type and logical for an unsigned one.
value shift(bool left, const value& a0, const value& count) {
  const int_type t = promote(a0.t);
  const value a = convert(a0, t);
  std::uint64_t magnitude = count.bits;
  if (!count.t.is_unsigned && signed_of(count) < 0) {
    left = !left;
    magnitude = 0 - magnitude;
  }
  const std::uint32_t c = static_cast<std::uint32_t>(magnitude % static_cast<std::uint64_t>(t.bytes * 8));
  if (left) return {normalize(a.bits << c, t), t};
  if (t.is_unsigned) return {a.bits >> c, t};
  return {static_cast<std::uint64_t>(signed_of(a) >> c), t};
}

bool compare(int32_t op, const value& a0, const value& b0) {
  const int_type t = usual_conversions(a0.t, b0.t);
  const value a = convert(a0, t), b = convert(b0, t);
  int32_t order;
  if (t.is_unsigned) {
    order = a.bits < b.bits ? -1 : a.bits > b.bits ? 1 : 0;
  } else {
    order = signed_of(a) < signed_of(b) ? -1 : signed_of(a) > signed_of(b) ? 1 : 0;
  }
  switch (op) {
    case op_lt: return order < 0;
    case op_le: return order <= 0;
    case op_eq: return order == 0;
    case op_ne: return order != 0;
    case op_gt: return order > 0;
    default: return order >= 0;
  }
}

// --- Literals. ---

std::string symbol_text(int32_t symbol) {
  std::string buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1, '\0');
  int32_t length = 0;
  sym_name(symbol, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  buffer.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
  return buffer;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The magnitude of a C integer literal's text (decimal, octal after a leading 0, hexadecimal after
// "0x"; the suffix letters l, L, u, U dropped). False when the text is not of that form or its
// magnitude needs more than 64 bits.
bool c_literal_magnitude(const std::string& text, std::uint64_t& magnitude) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  for (const char c : text)
    if (!is_alnum(c)) return false;
  bool too_big = false, top_bit = false, overflow = false;
  int32_t size = 0, low = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  const_c_int_literal(text.c_str(), length, too_big, size, top_bit, low, overflow);
  if (too_big) return false;
  if (!overflow) {
    magnitude = static_cast<std::uint64_t>(static_cast<std::uint32_t>(low));
    return true;
  }
  // Beyond 32 bits the reading above clamps its value: the digits again, in 64 bits.
  std::uint64_t radix = 10;
  std::size_t i = 0, end = text.size();
  if (end >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    i = 2;
  } else if (text[0] == '0') {
    radix = 8;
    i = 1;
  }
  while (end > i && (text[end - 1] == 'l' || text[end - 1] == 'L' || text[end - 1] == 'u' || text[end - 1] == 'U'))
    --end;
  std::uint64_t m = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    std::uint64_t d = 0;
    if (c >= '0' && c <= '9') d = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<std::uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<std::uint64_t>(c - 'A' + 10);
    if (__builtin_mul_overflow(m, radix, &m) || __builtin_add_overflow(m, d, &m)) return false;
  }
  magnitude = m;
  return true;
}

// The value of an integer literal symbol without a stored value, in the reference's type.
bool literal_value(int32_t symbol, int32_t type_code, int_type t, value& out) {
  std::uint64_t magnitude = 0;
  if (c_literal_magnitude(symbol_text(symbol), magnitude)) {
    out = {normalize(magnitude, t), t};
    return true;
  }
  typed_constant buffer;
  if (!literal_based_value(buffer, symbol, type_code)) return false;
  const std::uint64_t bits = tc_load_bits(buffer, 0, t.bytes);
  out = {normalize(bits, t), t};
  return true;
}

// --- Intrinsic calls. ---

constexpr int32_t intrinsic_char_code = 275;
constexpr int32_t intrinsic_char_code7 = 267;
constexpr int32_t intrinsic_length_of = 440;

// Codes for which a call with an argument that is not constant is not acceptable at all (for the
// others it is acceptable at level 3).
bool refuses_variable_arguments(int32_t code) {
  switch (code) {
    case 2: case 3: case 4: case 5: case 24: case 27: case 41: case 48: case 49: case 51: case 93:
    case 138: case 139: case 206: case 234: case 236: case 239: case 241: case 242: case 243: case 244:
    case 246: case 248: case 256: case 270: case 271: case 272: case 274: case 282: case 284: case 291:
    case 327: case 328: case 339: case 342: case 344: case 448: case 460: case 471: case 484: case 485:
    case 490: case 492: case 494: case 515: case 516: case 518: case 579: case 580: case 581: case 582:
    case 583: case 587: case 604: case 605: case 608: case 637: case 641: case 645: case 646: case 647:
    case 665: case 684: case 689: case 693: case 694: case 695: case 696: case 697: case 698: case 699:
    case 700: case 701: case 702: case 703: case 706: case 707: case 710: case 712:
      return true;
    default:
      return false;
  }
}

enum class intrinsic_action {
  none, maximum, minimum, remainder, first, product, absolute, positive_difference, complement,
  bit_and, bit_or, shift, typed_xor,
};

intrinsic_action action_of(int32_t code) {
  switch (code) {
    case 14: case 17: case 28: case 29: case 168: case 308: case 358: case 464: case 465: case 466: case 563:
      return intrinsic_action::maximum;
    case 15: case 18: case 30: case 31: case 169: case 310: case 360: case 474: case 475: case 476: case 564:
      return intrinsic_action::minimum;
    case 312: case 362: case 481:
      return intrinsic_action::remainder;
    case 277: case 279: case 280: case 283: case 293: case 296: case 297: case 299: case 317: case 325:
    case 326: case 346: case 347: case 349: case 350: case 352: case 353: case 363: case 488: case 713:
      return intrinsic_action::first;
    case 177:
      return intrinsic_action::product;
    case 6: case 124: case 266: case 287: case 340: case 523:
      return intrinsic_action::absolute;
    case 150: case 162: case 278: case 292: case 345: case 544:
      return intrinsic_action::positive_difference;
    case 64: case 257: case 315: case 364: case 435: case 489:
      return intrinsic_action::complement;
    case 33: case 54: case 251: case 269: case 288: case 341: case 410:
      return intrinsic_action::bit_and;
    case 56: case 253: case 298: case 324: case 351: case 421: case 510:
      return intrinsic_action::bit_or;
    case 66: case 261: case 301: case 330: case 354: case 424: case 457: case 458: case 598: case 599:
    case 614: case 615:
      return intrinsic_action::shift;
    case 55: case 59: case 252: case 254: case 281: case 295: case 304: case 337: case 348: case 357:
    case 417: case 660:
      return intrinsic_action::typed_xor;
    default:
      return intrinsic_action::none;
  }
}

// The letter and size of the call's type for the typed-constant folder: 'I' or 'L', 1, 2 or 4 bytes.
void call_letter_and_size(const expression_node* call, char& letter, int32_t& size) {
  letter = bigops_type_letter(call);
  if (letter != 'I' && letter != 'L') letter = 'I';
  size = bigops_type_size(call);
  if (size != 1 && size != 2) size = 4;
}

int32_t read_typed(const typed_constant& c, char letter, int32_t size) {
  const std::uint32_t bits = static_cast<std::uint32_t>(tc_load_bits(c, 0, size));
  return letter == 'L' ? static_cast<int32_t>(zero_extend_bytes(bits, size)) : sign_extend_bytes(bits, size);
}

// The typed-constant operation on two values of the call's type; false when the folder refuses.
bool typed_operation(char op, int32_t a, int32_t b, char letter, int32_t size, int32_t& out) {
  typed_constant x, y, r;
  tc_store_bits(x, 0, size, static_cast<std::uint32_t>(a));
  tc_store_bits(y, 0, size, static_cast<std::uint32_t>(b));
  bool ok = false;
  const_fold_binary(x, op, y, letter, size, ok, r);
  if (!ok) return false;
  out = read_typed(r, letter, size);
  return true;
}

struct argument {
  bool present = false;
  result r;
};

// Folds a call whose present arguments are all constants of 32 bits: true with the value, false
// when the call has no value (overflow, zero divisor, a missing argument).
bool fold_intrinsic(const expression_node* call, int32_t code, intrinsic_action action, const argument* args,
                    std::size_t count, int32_t& out) {
  auto arg = [&](std::size_t i, int32_t& v) {
    if (i >= count || !args[i].present) return false;
    v = as_int32(args[i].r.v);
    return true;
  };
  int32_t a = 0, b = 0;
  switch (action) {
    case intrinsic_action::maximum:
    case intrinsic_action::minimum: {
      bool any = false;
      for (std::size_t i = 0; i < count; ++i) {
        if (!args[i].present) continue;
        const int32_t v = as_int32(args[i].r.v);
        if (!any || (action == intrinsic_action::maximum ? v > out : v < out)) out = v;
        any = true;
      }
      return any;
    }
    case intrinsic_action::remainder:
      // Like the % operator: the smallest integer modulo -1 has no value here either.
      if (!arg(0, a) || !arg(1, b) || b == 0 || (a == INT32_MIN && b == -1)) return false;
      out = a % b;
      return true;
    case intrinsic_action::first:
      return arg(0, out);
    case intrinsic_action::product:
      return arg(0, a) && arg(1, b) && safe_multiply(out, a, b);
    case intrinsic_action::absolute:
      if (!arg(0, a)) return false;
      if (a >= 0) {
        out = a;
        return true;
      }
      return safe_negate(out, a);
    case intrinsic_action::positive_difference:
      return arg(0, a) && arg(1, b) && safe_subtract(out, a, a < b ? a : b);
    case intrinsic_action::complement:
      if (!arg(0, a)) return false;
      out = ~a;
      return true;
    case intrinsic_action::bit_and:
    case intrinsic_action::bit_or:
      if (!arg(0, a) || !arg(1, b)) return false;
      out = action == intrinsic_action::bit_and ? (a & b) : (a | b);
      return true;
    case intrinsic_action::shift: {
      if (!arg(0, a) || !arg(1, b)) return false;
      char letter = 'I';
      int32_t size = 4;
      call_letter_and_size(call, letter, size);
      // The codes that shift logically take the unsigned letter, those that shift arithmetically
      // the signed one.
      switch (code) {
        case 66: case 261: case 301: case 330: case 354: case 424: case 458: case 599: case 614: case 615:
          if (letter == 'I') letter = 'L';
          break;
        case 457: case 598:
          if (letter == 'L') letter = 'I';
          break;
        default: break;
      }
      bool left = code != 598 && code != 599;
      if (b < 0) {
        left = !left;
        if (!safe_negate(b, b)) return false;
      }
      return typed_operation(left ? 'L' : 'R', a, b, letter, size, out);
    }
    case intrinsic_action::typed_xor: {
      if (!arg(0, a) || !arg(1, b)) return false;
      char letter = 'I';
      int32_t size = 4;
      call_letter_and_size(call, letter, size);
      return typed_operation('^', a, b, letter, size, out);
    }
    case intrinsic_action::none:
      return false;
  }
  return false;
}

// The first element of an argument list (operator-72 cells), or the node itself.
const expression_node* first_element(const expression_node* list) {
  if (list != nullptr && list->type_of_operation == op_list) return list->left_node();
  return list;
}

// 275 and 267: the code of a character literal's character (267: its low 7 bits).
result character_code(int32_t code, const expression_node* list) {
  const expression_node* a = first_element(list);
  if (a == nullptr || a->type_of_operation != op_ref_use) return not_constant(true);
  const int32_t s = a->right_value();
  if (s < 1 || s > sym_count()) return not_constant(true);
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != sym_class_constant || r->type != type_character || (r->flags & flag_enumerator) != 0)
    return not_constant(true);
  const std::string text = symbol_text(s);
  if (text.size() <= 2) return not_constant(true);
  int32_t v = static_cast<unsigned char>(text[1]);
  if (code == intrinsic_char_code7) v &= 0x7F;
  return constant(of_int32(v, int_int()));
}

// 440: the constant character length of the argument; acceptable exactly when it is constant.
result length_of(const expression_node* list) {
  char_length c = expr_char_length(first_element(list), false);
  expr_dispose(c.expression);
  if (!c.constant || !c.ok) return not_acceptable();
  return constant(of_int32(c.length, int_int()));
}

// --- The walk. ---

// One node being evaluated. stage 0 is the entry; the later stages resume after an operand.
struct frame {
  const expression_node* e = nullptr;
  int32_t level = 0;
  bool address_mode = false;
  int32_t stage = 0;
  int32_t symbol = 0;                       // a reference whose value expression is evaluated
  result a, b;                              // earlier operands
  const expression_node* cursor = nullptr;  // the next argument cell of a call
  std::size_t first_argument = 0;           // the call's arguments in the argument store
};

// What a step asks for: an operand to evaluate first, or the node's result.
struct step_outcome {
  bool done = false;
  result r;
  const expression_node* operand = nullptr;
  int32_t level = 0;
  bool address_mode = false;
};

class evaluator {
 public:
  result run(const expression_node* root, int32_t level, bool address_mode) {
    stack_.push_back(new_frame(root, level, address_mode));
    result last;
    while (true) {
      const step_outcome o = step(stack_.back(), last);
      if (!o.done) {
        stack_.push_back(new_frame(o.operand, o.level, o.address_mode));
        continue;
      }
      last = o.r;
      stack_.pop_back();
      if (stack_.empty()) return last;
    }
  }

 private:
  std::vector<frame> stack_;
  std::vector<argument> arguments_;

  static frame new_frame(const expression_node* e, int32_t level, bool address_mode) {
    frame f;
    f.e = e;
    f.level = level;
    f.address_mode = address_mode;
    return f;
  }
  static step_outcome finish(const result& r) {
    step_outcome o;
    o.done = true;
    o.r = r;
    return o;
  }
  static step_outcome operand(frame& f, int32_t next_stage, const expression_node* e, int32_t level, bool address_mode) {
    f.stage = next_stage;
    step_outcome o;
    o.operand = e;
    o.level = level;
    o.address_mode = address_mode;
    return o;
  }
  static step_outcome operand(frame& f, int32_t next_stage, const expression_node* e) {
    return operand(f, next_stage, e, f.level, f.address_mode);
  }

  step_outcome step(frame& f, const result& child);
  step_outcome enter(frame& f);
  step_outcome symbol_reference(frame& f);
  step_outcome symbol_resume(frame& f, const result& child);
  step_outcome cast(frame& f, const result& child);
  step_outcome binary(frame& f, const result& left, const result& right);
  step_outcome conditional(frame& f, const result& child);
  step_outcome logical(frame& f, const result& child, bool is_and);
  step_outcome intrinsic_call(frame& f, const result& child);
  step_outcome next_argument(frame& f);
  step_outcome fold_call(frame& f);
};

step_outcome evaluator::step(frame& f, const result& child) {
  if (f.stage == 0) return enter(f);
  const int32_t op = f.e->type_of_operation;
  switch (op) {
    case op_ref_use: case op_ref_read: case op_ref_list:
      return symbol_resume(f, child);
    case op_unary_plus:
      if (known(child)) return finish(constant(convert(child.v, promote(child.v.t)), child.acceptable));
      return finish(child);
    case op_paren:
      return finish(child);
    case op_negate: {
      const int_type t = promote(child.v.t);
      if (!known(child)) return finish(not_constant(child.acceptable, t));
      const value x = convert(child.v, t);
      if (t.is_unsigned) return finish(constant({normalize(0 - x.bits, t), t}, child.acceptable));
      if (signed_of(x) == signed_min(t)) return finish(not_constant(child.acceptable, t));
      return finish(constant({static_cast<std::uint64_t>(-signed_of(x)), t}, child.acceptable));
    }
    case op_complement: {
      const int_type t = promote(child.v.t);
      if (!known(child)) return finish(not_constant(child.acceptable, t));
      return finish(constant({normalize(~convert(child.v, t).bits, t), t}, child.acceptable));
    }
    case op_not: {
      if (!known(child)) return finish(not_constant(child.acceptable));
      const int32_t truth = truth_of(child.v, f.e->right_node()->type);
      if (truth == truth_undecided) return finish(not_constant(child.acceptable));
      return finish(logical_result(truth == truth_false, child.acceptable));
    }
    case op_cast:
      return cast(f, child);
    case op_and:
      return logical(f, child, true);
    case op_or:
      return logical(f, child, false);
    case op_question:
      return conditional(f, child);
    case op_deref:
      return finish(child);
    case op_address:
      if (!child.acceptable) return finish(not_acceptable());
      {
        result r = child;
        r.acceptable = f.level >= 3 || child.constant;
        return finish(r);
      }
    case op_intrinsic_call:
      return intrinsic_call(f, child);
    default:
      // Binary operators: the left operand first, then the right one.
      if (f.stage == 1) {
        f.a = child;
        return operand(f, 2, f.e->right_node(), f.level, op == op_subscript ? false : f.address_mode);
      }
      return binary(f, f.a, child);
  }
}

step_outcome evaluator::enter(frame& f) {
  const expression_node* e = f.e;
  if (e == nullptr) return finish(not_acceptable());
  const int32_t op = e->type_of_operation;
  if (is_big_code(e->type)) {
    if (op == op_constant) return finish(constant(of_int32(e->left_value(), int_int())));
    return finish(not_constant(f.level >= 3));
  }
  switch (op) {
    case op_constant:
      return finish(constant(of_int32(e->left_value(), leaf_type(e))));
    case op_ref_use: case op_ref_read: case op_ref_list:
      return symbol_reference(f);
    case op_unary_plus: case op_paren: case op_negate: case op_complement: case op_not:
      return operand(f, 1, e->right_node());
    case op_cast: {
      const expression_node* x = e->right_node();
      const c_type_node* target = e->left_ctype();
      if (x == nullptr || f.level < 2 || target == nullptr) return finish(not_acceptable());
      const std::uint32_t kind = effective_kind(target);
      if (f.level == 2 && kind > ctype_long_long) {
        // Long long has long's width on this host, so it is admitted with the other integers.
        if (kind == ctype_pointer && f.address_mode) return operand(f, 2, x);
        return finish(not_acceptable());
      }
      if (kind <= ctype_double || kind == ctype_enum || kind == ctype_pointer) return operand(f, 1, x, 3, f.address_mode);
      return finish(not_acceptable());
    }
    case op_add: case op_subtract: case op_multiply: case op_power: case op_divide: case op_mod: case op_concat:
    case op_substring: case op_left_shift: case op_right_shift: case op_bit_and: case op_bit_or: case op_bit_xor:
      return operand(f, 1, e->left_node());
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: {
      const expression_node* l = e->left_node();
      const expression_node* r = e->right_node();
      if ((l != nullptr && is_big_code(l->type)) || (r != nullptr && is_big_code(r->type)))
        return finish(not_constant(true));
      return operand(f, 1, l);
    }
    case op_and: case op_or: case op_question:
      return operand(f, 1, e->left_node());
    case op_member:
      if (!f.address_mode) return finish(not_acceptable());
      return operand(f, 1, e->left_node());
    case op_subscript:
      if (!f.address_mode) return finish(not_acceptable());
      return operand(f, 1, e->left_node());
    case op_deref:
      if (!f.address_mode) return finish(not_acceptable());
      return operand(f, 1, e->right_node());
    case op_address:
      return operand(f, 1, e->right_node(), f.level, true);
    case op_intrinsic_call:
      return intrinsic_call(f, result{});
    case op_string_constant:
      return finish(result{true, true, true, {0, address_type()}});
    case op_typed_literal:
    default:
      return finish(not_acceptable());
  }
}

step_outcome evaluator::symbol_reference(frame& f) {
  const expression_node* e = f.e;
  const int32_t s = e->right_value();
  if (s < 1 || s > sym_count()) return finish(not_acceptable());
  const int_type t = leaf_type(e);
  symbol_record* r = sym_fetch(s);
  if ((r->flags & flag_value_known) != 0) return finish(constant(of_int32(r->value, t)));
  if ((r->flags2 & flags2_not_evaluable) != 0) return finish(not_constant((r->flags & flag_enumerator) != 0, t));
  if ((r->flags & (flag_value_is_expression | flag_enumerator)) != 0 && r->value_expr != nullptr) {
    expression_node* ve = r->value_expr;
    if (ve->type == type_bit) ve->type = r->type;
    if (is_real_code(ve->type) && is_integer_code(r->type)) {
      cexpr_mark_unevaluable(s);
      return finish(not_constant(is_strict_code(e->type) || f.level == 3, t));
    }
    f.symbol = s;
    return operand(f, 10, ve);
  }
  if (r->symbol_class == sym_class_constant) {
    if (is_big_code(e->type))
      return finish(not_constant(
          f.level == 3 || r->type == type_bit || r->type == type_address || is_integer_code(r->type), t));
    if (r->type == type_bit) return finish(not_acceptable(t));
    if (is_integer_code(r->type)) {
      value v;
      if (literal_value(s, r->type, t, v)) return finish(constant(v));
      return finish(not_constant(f.level >= 2, t));
    }
    if (is_real_code(r->type)) return finish(not_constant(f.level == 3, t));
  }
  if (f.address_mode && r->symbol_class == sym_class_structure_field) {
    const int_type at = address_type();
    return finish(constant({normalize(static_cast<std::uint64_t>(static_cast<int64_t>(r->offset)), at), at}));
  }
  if ((r->flags2 & flags2_globalvalue) != 0) {
    if (r->value_expr == nullptr) return finish(not_constant(true, t));
    f.symbol = s;
    return operand(f, 11, r->value_expr);
  }
  if (f.level < 3) return finish(not_acceptable(t));
  const int32_t c = r->symbol_class;
  bool acceptable = c == sym_class_function || c == sym_class_external_function || c == sym_class_constant ||
                    (c == sym_class_variable && r->shape == shape_array);
  if (f.address_mode && ((r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0)) acceptable = true;
  return finish(not_constant(acceptable, t));
}

step_outcome evaluator::symbol_resume(frame& f, const result& child) {
  if (f.stage == 11) {
    result r = child;
    r.acceptable = true;
    return finish(r);
  }
  // The value expression: its failure marks the symbol so that later references fail at once.
  if (!child.acceptable) {
    cexpr_mark_unevaluable(f.symbol);
    return finish(not_acceptable());
  }
  // The named value takes the symbol's own C type when it has one.
  if (known(child) && ctype_of_expression_shared(f.e) != nullptr) {
    result r = child;
    r.v = convert(child.v, leaf_type(f.e));
    return finish(r);
  }
  return finish(child);
}

step_outcome evaluator::cast(frame& f, const result& child) {
  if (f.stage == 2) return finish(child);  // a pointer cast under address_mode at level 2
  const c_type_node* target = f.e->left_ctype();
  const std::uint32_t kind = effective_kind(target);
  // A cast to a real type leaves the integer value as it is; the IR type of a real-valued node
  // already keeps it from folding.
  if (kind == ctype_float || kind == ctype_double) return finish(child);
  const int_type t = type_of_chain(target, int_int());
  if (!known(child)) {
    result r = child;
    r.v.t = t;
    return finish(r);
  }
  return finish(constant(convert(child.v, t), child.acceptable));
}

step_outcome evaluator::binary(frame& f, const result& a, const result& b) {
  const int32_t op = f.e->type_of_operation;
  const bool acceptable = a.acceptable && b.acceptable;
  switch (op) {
    case op_concat: case op_substring: case op_subscript:
      return finish(not_constant(acceptable));
    case op_member: {
      const int_type at = address_type();
      if (!known(a) || !known(b)) return finish(not_constant(acceptable, at));
      return finish(constant({normalize(a.v.bits + b.v.bits, at), at}, acceptable));
    }
    case op_left_shift: case op_right_shift: {
      const int_type t = promote(a.v.t);
      if (!known(a) || !known(b)) return finish(not_constant(acceptable, t));
      return finish(constant(shift(op == op_left_shift, a.v, b.v), acceptable));
    }
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge:
      if (!known(a) || !known(b)) return finish(not_constant(acceptable));
      return finish(logical_result(compare(op, a.v, b.v), acceptable));
    default: break;
  }
  const int_type t = usual_conversions(a.v.t, b.v.t);
  if (!known(a) || !known(b)) return finish(not_constant(acceptable, t));
  value v;
  switch (op) {
    case op_bit_and: case op_bit_or: case op_bit_xor:
      return finish(constant(bitwise(op, a.v, b.v), acceptable));
    case op_power:
      switch (power(a.v, b.v, v)) {
        case power_outcome::value: return finish(constant(v, acceptable));
        case power_outcome::overflow: return finish(not_constant(acceptable, t));
        case power_outcome::negative_exponent: return finish(not_acceptable(t));
      }
      return finish(not_acceptable(t));
    case op_divide:
      if (!is_integer_code(f.e->type)) return finish(not_constant(f.level >= 3, t));
      [[fallthrough]];
    default:
      if (arithmetic(op, a.v, b.v, v)) return finish(constant(v, acceptable));
      return finish(not_constant(acceptable, t));
  }
}

step_outcome evaluator::logical(frame& f, const result& child, bool is_and) {
  // &&: a false operand decides at once; ||: a true one. The deciding truth of each side:
  const int32_t deciding = is_and ? truth_false : truth_true;
  const expression_node* side = f.stage == 1 ? f.e->left_node() : f.e->right_node();
  const int32_t truth = known(child) ? truth_of(child.v, side->type) : truth_undecided;
  if (f.stage == 1) {
    f.a = child;
    f.a.constant = truth != truth_undecided;  // a truth the model cannot tell counts as not constant
    if (truth == deciding) return finish(logical_result(!is_and, true));
    return operand(f, 2, f.e->right_node());
  }
  const bool acceptable = f.a.acceptable && child.acceptable;
  if (truth == deciding) return finish(logical_result(!is_and, f.a.acceptable));
  if (f.a.constant && truth != truth_undecided) return finish(logical_result(is_and, acceptable));
  return finish(not_constant(acceptable));
}

step_outcome evaluator::conditional(frame& f, const result& child) {
  const expression_node* colon = f.e->right_node();
  if (f.stage == 1) {
    if (colon == nullptr || colon->type_of_operation != op_colon) return finish(not_acceptable());
    f.a = child;
    return operand(f, 2, colon->left_node());
  }
  if (f.stage == 2) {
    f.b = child;
    return operand(f, 3, colon->right_node());
  }
  // Both alternatives are evaluated, so that the result has the type C gives it (the usual
  // conversions of the two); the condition's value chooses which one answers.
  const result& cond = f.a;
  const int_type t = usual_conversions(f.b.v.t, child.v.t);
  if (known(cond)) {
    result r = cond.v.bits != 0 ? f.b : child;
    if (known(r)) r.v = convert(r.v, t);
    else r.v.t = t;
    return finish(r);
  }
  // A condition that is not constant must still be acceptable.
  return finish(not_constant(cond.acceptable && f.b.acceptable && child.acceptable, t));
}

step_outcome evaluator::intrinsic_call(frame& f, const result& child) {
  const expression_node* e = f.e;
  if (f.stage == 0) {
    if (f.level < 2) return finish(not_acceptable());
    const int32_t code = e->left_value();
    const expression_node* list = e->right_node();
    if (code == intrinsic_char_code || code == intrinsic_char_code7) return finish(character_code(code, list));
    if (code == intrinsic_length_of) return finish(length_of(list));
    if (code == 313 || code == 603 || code == 658) return finish(not_acceptable());
    if (list == nullptr) return finish(not_acceptable());
    f.first_argument = arguments_.size();
    f.cursor = list;
    return next_argument(f);
  }
  arguments_.push_back(argument{true, child});
  return next_argument(f);
}

step_outcome evaluator::next_argument(frame& f) {
  while (f.cursor != nullptr) {
    const expression_node* cell = f.cursor;
    const bool is_cell = cell->type_of_operation == op_list;
    const expression_node* element = is_cell ? cell->left_node() : cell;
    f.cursor = is_cell ? cell->right_node() : nullptr;
    if (element == nullptr) {
      arguments_.push_back(argument{});
      continue;
    }
    return operand(f, 1, element);
  }
  return fold_call(f);
}

step_outcome evaluator::fold_call(frame& f) {
  const int32_t code = f.e->left_value();
  const std::size_t first = f.first_argument;
  const std::size_t count = arguments_.size() - first;
  bool all_constant = true;
  for (std::size_t i = first; i < arguments_.size(); ++i) {
    // An argument beyond 32 bits counts as not constant: the intrinsics fold 32-bit integers.
    const argument& a = arguments_[i];
    if (a.present && (!known(a.r) || !fits_int32(a.r.v))) all_constant = false;
  }
  result r;
  if (!all_constant) {
    r = not_constant(!refuses_variable_arguments(code) && f.level >= 3);
  } else {
    const intrinsic_action action = action_of(code);
    int32_t v = 0;
    if (action == intrinsic_action::none) {
      r = not_acceptable();
    } else if (fold_intrinsic(f.e, code, action, arguments_.data() + first, count, v)) {
      r = constant(of_int32(v, int_int()));
    } else {
      r = not_constant(true);
    }
  }
  arguments_.resize(first);
  return finish(r);
}

}  // namespace

bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t level,
                         std::uint8_t address_mode, int32_t /*mask*/) {
  is_constant = 0;
  evaluator ev;
  const result r = ev.run(expr, level, address_mode != 0);
  if (r.constant) {
    if (r.opaque) {
      is_constant = 1;
    } else if (fits_int32(r.v)) {
      is_constant = 1;
      value = as_int32(r.v);
    }
  }
  return r.acceptable;
}

bool cexpr_eval_constant_wide(const expression_node* expr, std::uint8_t& is_constant, int64_t& value, int32_t level) {
  is_constant = 0;
  evaluator ev;
  const result r = ev.run(expr, level, false);
  if (known(r) && !(r.v.t.is_unsigned && r.v.bits > std::uint64_t{INT64_MAX})) {
    is_constant = 1;
    value = signed_of(r.v);
  }
  return r.acceptable;
}

bool cexpr_constant_beyond_int(const expression_node* expr, int32_t level) {
  evaluator ev;
  const result r = ev.run(expr, level, false);
  if (!r.acceptable || !known(r)) return false;
  if (r.v.t.is_unsigned) return r.v.bits > std::uint64_t{INT32_MAX};
  const int64_t s = signed_of(r.v);
  return s < INT32_MIN || s > INT32_MAX;
}

void cexpr_mark_unevaluable(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  r->flags2 |= flags2_not_evaluable;
  sym_put(r);
}

}  // namespace lor
