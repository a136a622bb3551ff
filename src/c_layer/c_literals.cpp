// Identifiers and literal constants of the C actions.
#include "c_layer/c_literals.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_constants.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/value_store.hpp"

namespace lor {
namespace {

// C front-end messages of this module.
constexpr int32_t msg_not_a_known_token = 2;      // "%s is not a known token."
constexpr int32_t msg_undefined = 31;             // "%s undefined."
constexpr int32_t msg_not_valid_constant = 57;    // "%s is not a valid constant expression."
constexpr int32_t msg_illegal_arithmetic = 85;    // "illegal arithmetic constant "%s"."
constexpr int32_t msg_does_not_fit = 155;         // "value does not fit in unsigned long, ULONG_MAX used."

void error(int32_t number) { c_report_error(number, c_diagnostic_token()); }
void warning(int32_t number) { c_report_warning(number, c_diagnostic_token()); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int32_t hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool one_of(int32_t state, std::initializer_list<int32_t> states) {
  for (int32_t s : states)
    if (s == state) return true;
  return false;
}

// One step of the number scanner.
cnumber_state number_step(cnumber_state state, char ch, bool ansi) {
  const char c = lower(ch);
  if (c == '+' || c == '-') return state == cnumber_exponent_letter ? cnumber_exponent_sign : cnumber_invalid;
  if (c == '.') return state <= cnumber_bad_octal ? cnumber_fraction : cnumber_invalid;
  if (is_digit(c)) {
    if (one_of(state, {cnumber_decimal, cnumber_octal, cnumber_bad_octal, cnumber_hex, cnumber_fraction,
                       cnumber_exponent_digits}))
      return state;
    if (state == cnumber_exponent_letter || state == cnumber_exponent_sign) return cnumber_exponent_digits;
    return cnumber_invalid;
  }
  const bool after_fraction = state == cnumber_fraction || state == cnumber_exponent_digits;
  const bool integer_part = state == cnumber_decimal || state == cnumber_octal || state == cnumber_hex;
  switch (c) {
    case 'a':
    case 'b':
    case 'c':
    case 'd': return state == cnumber_hex ? cnumber_hex : cnumber_invalid;
    case 'e':
      if (one_of(state, {cnumber_decimal, cnumber_octal, cnumber_bad_octal, cnumber_fraction}))
        return cnumber_exponent_letter;
      return state == cnumber_hex ? cnumber_hex : cnumber_invalid;
    case 'f':
      if (state == cnumber_hex) return cnumber_hex;
      return ansi && after_fraction ? cnumber_float_f : cnumber_invalid;
    case 'l':
      if (integer_part) return cnumber_l;
      if (state == cnumber_l) return cnumber_ll;
      if (state == cnumber_u) return cnumber_ul;
      if (state == cnumber_ul) return cnumber_ull;
      return ansi && after_fraction ? cnumber_float_l : cnumber_invalid;
    case 'u':
      if (integer_part) return cnumber_u;
      if (state == cnumber_l) return cnumber_ul;
      if (state == cnumber_ll) return cnumber_ull;
      return cnumber_invalid;
    default: return cnumber_invalid;
  }
}

// The candidates of an integer literal by its final state.
// A hexadecimal or octal literal may take the unsigned type of its suffix's width in every mode
// (0x8000000000000000LL is an unsigned long long, as the host compiler types it).
std::uint32_t integer_candidates(cnumber_state state, bool ansi, bool radix_prefixed) {
  constexpr std::uint32_t i = cint_candidate_int, ui = cint_candidate_unsigned_int, l = cint_candidate_long,
                          ul = cint_candidate_unsigned_long, ll = cint_candidate_long_long,
                          ull = cint_candidate_unsigned_long_long;
  switch (state) {
    case cnumber_decimal: return ansi ? i | l | ul | ll | ull : i | l | ll | ull;
    case cnumber_octal:
    case cnumber_hex: return ansi ? i | ui | l | ul | ll | ull : i | ui | l | ll | ull;
    case cnumber_l: return ansi || radix_prefixed ? l | ul | ll | ull : l | ll;
    case cnumber_ll: return ansi || radix_prefixed ? ll | ull : ll;
    case cnumber_u: return ui | ul | ull;
    case cnumber_ul: return ul | ull;
    case cnumber_ull: return ull;
    default: return 0;
  }
}

// Literal symbols die with their unit, so their chains are taken from the unit's pool; the
// hand-back at the unit's end moves the chains of the symbols that survive into the run's pool.
// (A node per literal in the run's pool would grow the kernel with every unit of a file.)
constexpr bool literal_nodes_global = false;

c_type_node* new_kind_node(std::uint32_t kind, bool global) {
  c_type_node* node = ctype_new_node(global);
  node->kind = kind;
  return node;
}

// The chain of the "wchar_t" typedef, copied into the run's pool; nil when it is not declared.
c_type_node* wchar_chain() {
  cscan_typedef_info info;
  if (!c_actions_is_typedef_name(cs("wchar_t"), info) || info.type == nullptr) return nullptr;
  return ctype_copy_chain(info.type, true);
}

bool is_unsigned_chain(const c_type_node* chain) {
  return chain != nullptr && (chain->qualifiers & ctype_qualifier_unsigned) != 0;
}

int32_t ir_type_of(const c_type_node* chain) {
  int32_t ir_type = 0, shape = 0, symbol_class = 0, rank = 0, tag = 0;
  ctype_classify(chain, ir_type, shape, symbol_class, rank, tag, false);
  return ir_type;
}

// A new string literal symbol: its C type is an array of length + 1 of its element type.
void make_string_literal(symbol_record* r, counted_string text, bool wide) {
  r->symbol_class = sym_class_variable;
  r->type = type_address;
  r->shape = shape_array;
  r->rank = 0;
  r->cflags |= cflag_string_literal;
  c_type_node* element = wide ? wchar_chain() : nullptr;
  if (element == nullptr) element = new_kind_node(ctype_char, literal_nodes_global);
  c_type_node* array = new_kind_node(ctype_array, literal_nodes_global);
  const std::int64_t count = std::int64_t{cstring_text_length(text)} + 1;
  array->tag_or_count = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  array->next = element;
  ctype_set_for_symbol(r->number, array, true);
}

// A new character or number constant: its C type, IR type and value.
void make_constant_literal(symbol_record* r, c_type_node* chain, int32_t value, bool has_value) {
  const int32_t number = r->number;
  r->symbol_class = sym_class_constant;
  r->type = ir_type_of(chain);
  r->shape = shape_scalar;
  if (has_value) {
    r->value = value;
    r->flags |= flag_value_known;
  }
  if (is_unsigned_chain(chain)) r->cflags |= cflag_unsigned;
  ctype_set_for_symbol(number, chain, true);
}

void type_new_literal(symbol_record* r, counted_string text) {
  const int32_t n = text.length();
  const bool wide = n >= 1 && text.addr[0] == 'L';
  const char first = wide ? (n >= 2 ? text.addr[1] : '\0') : (n >= 1 ? text.addr[0] : '\0');
  if (first == '"') {
    make_string_literal(r, text, wide);
  } else if (first == '\'') {
    const int32_t value = cchar_value(text);
    c_type_node* chain = wide ? wchar_chain() : nullptr;
    if (chain == nullptr) chain = new_kind_node(ctype_int, literal_nodes_global);
    make_constant_literal(r, chain, value, true);
  } else {
    c_type_node* chain = nullptr;
    int32_t value = 0;
    bool has_value = false;
    get_type_and_value(text, chain, value, has_value);
    make_constant_literal(r, chain, value, has_value);
  }
}

// The result types of the host compiler's builtins that survive preprocessing undeclared: an
// implicit int would cut a pointer or a 64-bit value where the call's result is kept. The host
// compiler also gives a library function that it knows as a builtin (alloca, malloc, strcpy ...)
// its builtin's type when the function is called without a declaration: those rows are marked
// `library`, and the plain name takes the row of its __builtin_ form.
struct host_builtin_result {
  const char* name;
  std::uint32_t kind;  // ctype_* of the result (of the pointed-to type when pointer)
  bool is_unsigned;
  bool pointer;
  bool library = false;
};
constexpr host_builtin_result host_builtin_results[] = {
    {"__builtin_alloca", ctype_void, false, true, true},
    {"__builtin_alloca_with_align", ctype_void, false, true},
    {"__builtin_apply_args", ctype_void, false, true},
    {"__builtin_apply", ctype_void, false, true},
    {"__builtin_frame_address", ctype_void, false, true},
    {"__builtin_return_address", ctype_void, false, true},
    {"__builtin_extract_return_addr", ctype_void, false, true},
    {"__builtin_assume_aligned", ctype_void, false, true},
    {"__builtin_memcpy", ctype_void, false, true, true},
    {"__builtin_memmove", ctype_void, false, true, true},
    {"__builtin_memset", ctype_void, false, true, true},
    {"__builtin_malloc", ctype_void, false, true, true},
    {"__builtin_strcpy", ctype_char, false, true, true},
    {"__builtin_strncpy", ctype_char, false, true, true},
    {"__builtin_strcat", ctype_char, false, true, true},
    {"__builtin_strchr", ctype_char, false, true, true},
    {"__builtin_strrchr", ctype_char, false, true, true},
    {"__builtin_strstr", ctype_char, false, true, true},
    {"__builtin_FILE", ctype_char, false, true},
    {"__builtin_bswap16", ctype_short, true, false},
    {"__builtin_bswap32", ctype_int, true, false},
    {"__builtin_bswap64", ctype_long, true, false},
    {"__builtin_expect", ctype_long, false, false},
    {"__builtin_labs", ctype_long, false, false, true},
    {"__builtin_llabs", ctype_long_long, false, false, true},
    {"__builtin_clzl", ctype_int, false, false},
    {"__builtin_strlen", ctype_long, true, false, true},
    {"__builtin_object_size", ctype_long, true, false},
    {"__builtin_huge_val", ctype_double, false, false},
    {"__builtin_inf", ctype_double, false, false},
    {"__builtin_nan", ctype_double, false, false, true},
    {"__builtin_fabs", ctype_double, false, false, true},
    {"__builtin_sqrt", ctype_double, false, false, true},
    {"__builtin_copysign", ctype_double, false, false, true},
    {"__builtin_huge_valf", ctype_float, false, false},
    {"__builtin_inff", ctype_float, false, false},
    {"__builtin_nanf", ctype_float, false, false, true},
    {"__builtin_fabsf", ctype_float, false, false, true},
    {"__builtin_copysignf", ctype_float, false, false, true},
    {"__builtin_huge_vall", ctype_long_double, false, false},
    {"__builtin_infl", ctype_long_double, false, false},
    {"__builtin_nanl", ctype_long_double, false, false, true},
    {"__builtin_fabsl", ctype_long_double, false, false, true},
    {"__builtin_trap", ctype_void, false, false},
    {"__builtin_unreachable", ctype_void, false, false},
    {"__builtin_abort", ctype_void, false, false, true},
    {"__builtin_exit", ctype_void, false, false, true},
    {"__builtin_prefetch", ctype_void, false, false},
    {"__builtin_return", ctype_void, false, false},
};

// The C math library's routines that the host compiler knows as builtins returning double (with
// the suffix f float, l long double), as __builtin_NAME and, called without a declaration, by their
// plain names: an implicit int would cut the result (__builtin_fmaxf in a loop of gcc's own tests).
constexpr std::string_view math_builtins[] = {
    "fmax",  "fmin",  "fdim",   "floor", "ceil",  "round",  "trunc",  "rint",  "nearbyint", "pow",   "exp",
    "exp2",  "expm1", "log",    "log2",  "log10", "log1p",  "sin",    "cos",   "tan",       "asin",  "acos",
    "atan",  "atan2", "sinh",   "cosh",  "tanh",  "asinh",  "acosh",  "atanh", "cbrt",      "hypot", "fmod",
    "remainder", "erf", "erfc", "tgamma", "lgamma", "ldexp", "scalbn", "logb", "nextafter", "fma",   "frexp",
    "sqrt",  "fabs",  "copysign", "nans", "powi", "scalbln", "nexttoward", "modf", "remquo", "exp10"};
// Those of them that round to an integer of their own type (lround, llrintf ...).
constexpr std::string_view long_math_builtins[] = {"lround", "lrint"};
constexpr std::string_view long_long_math_builtins[] = {"llround", "llrint"};

constexpr std::uint32_t not_a_math_builtin = 0;

// The result kind of a math builtin named so (with or without "__builtin_"), or not_a_math_builtin.
std::uint32_t math_builtin_kind(std::string_view called) {
  if (called.starts_with("__builtin_")) called.remove_prefix(10);
  const auto in = [](std::string_view n, const auto& list) {
    return std::find(std::begin(list), std::end(list), n) != std::end(list);
  };
  const std::string_view stem =
      called.size() > 1 && (called.back() == 'f' || called.back() == 'l') ? called.substr(0, called.size() - 1) : "";
  if (in(called, long_math_builtins) || in(stem, long_math_builtins)) return ctype_long;
  if (in(called, long_long_math_builtins) || in(stem, long_long_math_builtins)) return ctype_long_long;
  if (in(called, math_builtins)) return ctype_double;
  if (in(stem, math_builtins)) return called.back() == 'f' ? ctype_float : ctype_long_double;
  return not_a_math_builtin;
}

// A new identifier that is called: an implicitly declared function returning int, or a host
// builtin with its own result type.
void make_implicit_function(symbol_record* r, counted_string name) {
  r->symbol_class = sym_class_external_function;
  r->type = type_int;
  r->shape = shape_scalar;
  r->cflags |= cflag_tag_unnamed;
  c_type_node* function = new_kind_node(ctype_function, false);
  function->next = new_kind_node(ctype_int, false);
  const int32_t length = name.length() < 0 ? 0 : name.length();
  for (const host_builtin_result& b : host_builtin_results) {
    const std::string called(name.addr, static_cast<std::size_t>(length));
    if (called != b.name && !(b.library && "__builtin_" + called == b.name)) continue;
    c_type_node* result = new_kind_node(b.kind, false);
    if (b.is_unsigned) result->qualifiers |= ctype_qualifier_unsigned;
    if (b.pointer) {
      c_type_node* pointer = new_kind_node(ctype_pointer, false);
      pointer->next = result;
      result = pointer;
      r->type = type_address;
    } else {
      const int32_t ir_type = ctype_kind_to_ir_type(static_cast<int32_t>(b.kind));
      r->type = b.kind == ctype_void ? type_address : ir_type != type_none ? ir_type : type_int;
    }
    function->next = result;
    break;
  }
  if (function->next->kind == ctype_int) {
    const std::uint32_t kind = math_builtin_kind(std::string_view(name.addr, static_cast<std::size_t>(length)));
    if (kind != not_a_math_builtin) {
      function->next = new_kind_node(kind, false);
      const int32_t ir_type = ctype_kind_to_ir_type(static_cast<int32_t>(kind));
      r->type = ir_type != type_none ? ir_type : type_int;
    }
  }
  ctype_set_for_symbol(r->number, function, true);
}

int32_t sign_adjusted(int32_t v) {
  if (switch_block.plain_char_unsigned == 0 && v >= 128) return v - 256;
  return v;
}

// The value of an octal or hexadecimal escape, or error 57 above 255.
int32_t escape_value(int32_t v, bool& done) {
  if (v > 255) {
    error(msg_not_valid_constant);
    done = true;
    return 0;
  }
  return sign_adjusted(v);
}


}  // namespace

// --- Identifiers. ---

void cprimary_symbol(counted_string text, int32_t space, bool is_call, expression_node*& expr,
                     c_type_node*& chain) {
  const int32_t length = text.length() < 0 ? 0 : text.length();
  int32_t number = 0;
  sym_lookup_text(text, number, length, space);
  if (number == 0) {
    symbol_record* r = nullptr;
    sym_find_or_create(text, number, r, length, space);
    if (space == ns_constants) {
      type_new_literal(r, cs(text.addr, length));
    } else if (is_call) {
      // GNU typeof names a type: as a call of an undeclared function its operand would be a value
      // (sizeof(typeof(d)) the size of an int, va_arg(ap, typeof(a)) one argument). Refused.
      const std::string_view name(text.addr, static_cast<std::size_t>(length));
      if (name == "typeof" || name == "__typeof__" || name == "__typeof") error(msg_not_a_known_token);
      make_implicit_function(r, cs(text.addr, length));
    } else {
      error(msg_undefined);
      r->symbol_class = sym_class_variable;
      r->type = type_int;
      r->shape = shape_scalar;
    }
  }
  expr = expr_make_symref(number, op_ref_use);
  chain = ctype_of_symbol(number, false);
}

expression_node* csize_constant(int64_t value) {
  if (value >= 0 && value <= INT32_MAX) {
    expression_node* constant = expr_make_int_constant(static_cast<int32_t>(value));
    constant->set_constant_ctype(ctype_standard_node(ctstd_unsigned_long));
    return constant;
  }
  const std::string text = std::to_string(value) + "UL";
  expression_node* reference = nullptr;
  c_type_node* chain = nullptr;
  cprimary_symbol(cs(text.c_str()), ns_constants, false, reference, chain);
  return reference;
}

bool cprimary_implicit_variable(counted_string name, std::uint32_t flags) {
  int32_t number = 0;
  symbol_record* r = nullptr;
  if (!sym_find_or_create(name, number, r, name.length() < 0 ? 0 : name.length(), ns_ordinary)) return false;
  r->symbol_class = sym_class_variable;
  r->type = type_int;
  r->shape = shape_scalar;
  r->cflags |= cflag_tag_unnamed;
  r->flags |= flags;
  ctype_set_for_symbol(number, new_kind_node(ctype_int, true), true);
  return true;
}

// --- Numbers. ---

cnumber_state cnumber_classify(counted_string text) {
  const int32_t n = text.length() < 0 ? 0 : text.length();
  const char* t = text.addr;
  if (n == 0) return cnumber_invalid;
  const bool ansi = switch_block.ansi_escapes != 0;
  cnumber_state state;
  int32_t i;
  if (t[0] >= '1' && t[0] <= '9') {
    state = cnumber_decimal;
    i = 1;
  } else if (t[0] == '.' && n >= 2 && is_digit(t[1])) {
    state = cnumber_fraction;
    i = 2;
  } else if (t[0] == '0') {
    if (n == 1) return cnumber_octal;
    i = 2;
    const char c = t[1];
    if (c == '.') state = cnumber_fraction;
    else if (is_octal(c)) state = cnumber_octal;
    else if (c == '8' || c == '9') state = cnumber_bad_octal;
    else if (c == 'e' || c == 'E') state = cnumber_exponent_letter;
    else if (c == 'l' || c == 'L') state = cnumber_l;
    else if (c == 'u' || c == 'U') state = cnumber_u;
    else if (c == 'x' || c == 'X') state = n < 3 ? cnumber_short_hex : cnumber_hex;
    else state = cnumber_invalid;
    if (state == cnumber_short_hex) return state;
  } else {
    return cnumber_invalid;
  }
  for (; i < n && state != cnumber_invalid; ++i) state = number_step(state, t[i], ansi);
  return state;
}

void get_type_and_value(counted_string text, c_type_node*& chain, int32_t& value, bool& has_value) {
  chain = new_kind_node(ctype_int, literal_nodes_global);
  value = 0;
  has_value = false;
  const cnumber_state state = cnumber_classify(text);
  switch (state) {
    case cnumber_short_hex: error(msg_not_a_known_token); return;
    case cnumber_bad_octal:
    case cnumber_exponent_letter:
    case cnumber_exponent_sign:
    case cnumber_invalid: error(msg_illegal_arithmetic); return;
    case cnumber_fraction:
    case cnumber_exponent_digits:
    case cnumber_float_l:
    case cnumber_float_f: {
      chain->kind = state == cnumber_float_l   ? ctype_long_double
                    : state == cnumber_float_f ? ctype_float
                                               : ctype_double;
      std::uint8_t ok = 0;
      char letter = ' ';
      value = literal_text_to_int(text, ok, letter);
      has_value = ok != 0;
      return;
    }
    default: break;
  }
  bool too_big = false, top_bit = false, overflow = false;
  int32_t bytes = 0;
  const int32_t length = text.length() < 0 ? 0 : text.length();
  const_c_int_literal(text.addr, length, too_big, bytes, top_bit, value, overflow);
  has_value = !too_big && !overflow;
  const bool is_unsigned = state == cnumber_u || state == cnumber_ul || state == cnumber_ull;
  if (is_unsigned) has_value = has_value && value >= 0 && value <= 127;
  // A literal too big for 64 bits has no candidate.
  const bool radix_prefixed = length > 1 && text.addr[0] == '0';
  const std::uint32_t candidates =
      too_big ? 0 : integer_candidates(state, switch_block.ansi_mode != 0, radix_prefixed);
  if (!cint_pick_type(candidates, chain, bytes, top_bit)) warning(msg_does_not_fit);
}

bool cint_fits(int32_t bytes_needed, bool top_bit, bool unsigned_candidate, int32_t type_size) {
  return type_size > bytes_needed || (type_size == bytes_needed && (!top_bit || unsigned_candidate));
}

bool cint_pick_type(std::uint32_t candidates, c_type_node* node, int32_t bytes_needed, bool top_bit) {
  struct candidate {
    std::uint32_t bit;
    std::uint32_t kind;
    bool is_unsigned;
  };
  static constexpr candidate order[] = {
      {cint_candidate_int, ctype_int, false},
      {cint_candidate_unsigned_int, ctype_int, true},
      {cint_candidate_long, ctype_long, false},
      {cint_candidate_unsigned_long, ctype_long, true},
      {cint_candidate_long_long, ctype_long_long, false},
      {cint_candidate_unsigned_long_long, ctype_long_long, true},
  };
  const switch_block_type& sw = switch_block;
  for (const candidate& c : order) {
    if ((candidates & c.bit) == 0) continue;
    const int32_t size = c.kind == ctype_int    ? sw.c_int_size
                         : c.kind == ctype_long ? sw.c_long_size
                                                : sw.c_long_long_size;
    if (!cint_fits(bytes_needed, top_bit, c.is_unsigned, size)) continue;
    node->kind = c.kind;
    if (c.is_unsigned) node->qualifiers |= ctype_qualifier_unsigned;
    return true;
  }
  return false;
}

// --- Character constants. ---

int32_t cchar_value(counted_string text) {
  int32_t start = 0, end = text.length() < 0 ? 0 : text.length();
  const char* t = text.addr;
  const bool wide = start < end && t[start] == 'L';
  if (wide) ++start;
  if (start < end && t[start] == '\'') ++start;
  if (end > start && t[end - 1] == '\'') --end;
  const counted_string body = cs(t + start, end - start);
  std::int64_t value = 0;
  int32_t position = 0, count = 0;
  do {
    if (count == 4 && !wide) {
      error(msg_not_valid_constant);
      break;
    }
    bool done = false;
    // The host compiler reads the source as UTF-8: in a wide constant a multi-byte sequence is
    // one character, its code point.
    const int32_t c = wide ? cchar_next_wide(body, position, done) : cchar_next(body, position, done);
    if (done) break;
    // value * 256 + c, wrapping in 32 bits: multi-character constants have no overflow. A wide
    // one is its last character, as the host compiler takes it.
    value = wide ? c : static_cast<int32_t>(static_cast<std::uint32_t>(value * 256 + c));
    ++count;
  } while (position < body.length());
  return static_cast<int32_t>(value);
}

int32_t cchar_next_wide(counted_string body, int32_t& position, bool& done) {
  const int32_t n = body.length() < 0 ? 0 : body.length();
  const auto byte = [&](int32_t i) { return static_cast<unsigned char>(body.addr[i]); };
  // An octal or hexadecimal escape gives a value of wchar_t (int on this host), never
  // sign-adjusted as a char; hexadecimal digits past its width are cut as the host compiler cuts
  // them (it warns).
  if (position + 1 < n && byte(position) == '\\' && switch_block.ansi_escapes != 0) {
    const char e = body.addr[position + 1];
    if (e == 'x' && position + 2 < n && is_hex(body.addr[position + 2])) {
      std::uint32_t v = 0;
      for (position += 2; position < n && is_hex(body.addr[position]); ++position)
        v = v * 16 + static_cast<std::uint32_t>(hex_value(body.addr[position]));
      done = false;
      return static_cast<int32_t>(v);
    }
    if (is_octal(e)) {
      int32_t v = 0;
      ++position;
      for (int32_t digits = 0; digits < 3 && position < n && is_octal(body.addr[position]); ++digits, ++position)
        v = v * 8 + (body.addr[position] - '0');
      done = false;
      return v;
    }
  }
  if (position >= n || (byte(position) & 0xc0) != 0xc0) return cchar_next(body, position, done);
  const unsigned char lead = byte(position);
  const int32_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
  int32_t code = lead & (0x3f >> extra);
  int32_t i = position + 1;
  for (int32_t k = 0; k < extra && i < n && (byte(i) & 0xc0) == 0x80; ++k, ++i) code = code * 64 + (byte(i) & 0x3f);
  position = i;
  done = false;
  return code;
}

int32_t cchar_next(counted_string body, int32_t& position, bool& done) {
  done = false;
  const int32_t n = body.length() < 0 ? 0 : body.length();
  const char* t = body.addr;
  if (position >= n) {
    error(msg_not_valid_constant);
    done = true;
    return 0;
  }
  const char c = t[position];
  if (c != '\\') {
    ++position;
    return sign_adjusted(static_cast<unsigned char>(c));
  }
  if (position + 1 >= n) {
    error(msg_not_valid_constant);
    position = n;
    done = true;
    return 0;
  }
  const char e = t[position + 1];
  position += 2;
  const bool ansi = switch_block.ansi_escapes != 0;
  switch (e) {
    case '"': return 34;
    case '\'': return 39;
    case '?': return 63;
    case '\\': return 92;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case 'a': return ansi ? 7 : 'a';
    case 'x': {
      if (!ansi || position >= n || !is_hex(t[position])) return 'x';
      int32_t v = 0;
      // Every following hex digit belongs to the escape; the value saturates once past 255.
      while (position < n && is_hex(t[position])) {
        v = v > 255 ? v : v * 16 + hex_value(t[position]);
        ++position;
      }
      return escape_value(v, done);
    }
    default: break;
  }
  if (is_octal(e)) {
    int32_t v = e - '0';
    for (int32_t digits = 1; digits < 3 && position < n && is_octal(t[position]); ++digits, ++position)
      v = v * 8 + (t[position] - '0');
    return escape_value(v, done);
  }
  return sign_adjusted(static_cast<unsigned char>(e));
}

// --- String literals. ---

int32_t cstring_text_length(counted_string text) {
  const int32_t n = text.length() < 0 ? 0 : text.length();
  const char* t = text.addr;
  int32_t i = 0;
  const bool wide = i < n && t[i] == 'L';
  if (wide) ++i;
  if (i >= n || t[i] != '"') return 0;
  ++i;
  int32_t count = 0;
  while (i < n && t[i] != '"') {
    if (t[i] == '\\' && i + 1 < n) {
      const char e = t[i + 1];
      i += 2;
      if (is_octal(e)) {
        for (int32_t digits = 1; digits < 3 && i < n && is_octal(t[i]); ++digits) ++i;
      } else if (e == 'x') {
        while (i < n && is_hex(t[i])) ++i;
      }
    } else if (wide && (static_cast<unsigned char>(t[i]) & 0xc0) == 0xc0) {
      // A wide string holds one element per character: the host compiler reads the source as
      // UTF-8, so a multi-byte sequence (a lead byte and its continuation bytes) is one element.
      ++i;
      while (i < n && (static_cast<unsigned char>(t[i]) & 0xc0) == 0x80) ++i;
    } else {
      ++i;
    }
    ++count;
  }
  return count;
}

int32_t cstring_expression_length(const expression_node* expression) {
  // Juxtapositions nest to any depth: walked with a stack of pending operands.
  expr_walk_stack<const expression_node*> pending;
  std::int64_t total = 0;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    if (e == nullptr) continue;
    if (e->type_of_operation == op_ref_use) {
      const int32_t symbol = e->right_value();
      if (symbol >= 1 && symbol <= sym_count()) {
        const std::string name = sym_name_string(symbol);
        total += cstring_text_length(cs(name.data(), static_cast<int32_t>(name.size())));
      }
    } else if (e->type_of_operation == op_concat) {
      if (op_has_left(op_concat)) pending.push(e->left_node());
      if (op_has_right(op_concat)) pending.push(e->right_node());
    }
  }
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

}  // namespace lor
