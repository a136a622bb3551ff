// The constant-expression evaluator: its rules by level, symbols, address mode and intrinsics, the
// cases that must fail soundly, deep trees, and a table of C constant expressions whose values the
// host compiler gives.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/constexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/expr_fixture.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

struct outcome {
  bool acceptable = false;
  bool constant = false;
  int32_t value = 0;
};

bool operator==(const outcome& a, const outcome& b) {
  return a.acceptable == b.acceptable && a.constant == b.constant && (!a.constant || a.value == b.value);
}
std::ostream& operator<<(std::ostream& os, const outcome& o) {
  os << (o.acceptable ? "acceptable" : "not acceptable");
  if (o.constant) return os << ", constant " << o.value;
  return os << ", not constant";
}

constexpr outcome na{false, false, 0};
constexpr outcome ac{true, false, 0};
constexpr outcome value_of(int32_t v) { return {true, true, v}; }

outcome evaluate(const expression_node* e, int32_t level, bool address_mode = false) {
  std::uint8_t is_constant = 0xFF;
  int32_t value = 0;
  const bool acceptable = cexpr_eval_constant(e, is_constant, value, level, address_mode ? 1 : 0, 0x7ffff);
  return {acceptable, is_constant != 0, value};
}

// Builds IR trees from C constant expressions the way the C front end shapes them: an unsuffixed
// decimal int literal becomes an integer constant (182) with its C type, every other literal a
// literal symbol (class 16, named by its text, the value stored only when it is a plain int or an
// unsigned value up to 127), casts carry their target chain.
class cexpr_test : public expr_test {
 protected:
  c_type_node* type_node(std::uint32_t kind, bool is_unsigned = false, bool is_signed = false) {
    c_type_node& n = nodes_.emplace_back();
    n.kind = kind;
    if (is_unsigned) n.qualifiers |= ctype_qualifier_unsigned;
    if (is_signed) n.qualifiers |= ctype_qualifier_signed;
    return &n;
  }
  c_type_node* chain(std::initializer_list<std::uint32_t> kinds) {
    c_type_node* head = nullptr;
    c_type_node** link = &head;
    for (const std::uint32_t k : kinds) {
      *link = type_node(k);
      link = &(*link)->next;
    }
    return head;
  }

  expression_node* cast(c_type_node* target, expression_node* operand) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_cast;
    n->set_left_ctype(target);
    n->set_right_node(operand);
    n->type = ctype_kind_to_ir_type(static_cast<int32_t>(target->kind));
    n->shape = shape_scalar;
    return n;
  }
  static expression_node* unary(int32_t code, expression_node* operand) { return expr_make_op(nullptr, code, operand); }
  static expression_node* conditional(expression_node* c, expression_node* a, expression_node* b) {
    return expr_make_op(c, op_question, expr_make_op(a, op_colon, b));
  }
  static expression_node* call(int32_t code, std::initializer_list<expression_node*> args) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_intrinsic_call;
    n->set_left_value(code);
    n->set_right_node(args.size() == 0 ? nullptr : list(args));
    n->type = 14;
    n->shape = shape_scalar;
    return n;
  }

  // A literal symbol of the C type.
  expression_node* literal_symbol(const std::string& text, c_type_node* type, bool has_value, int32_t value) {
    const int32_t s = symbol(text, ns_constants);
    symbol_record* r = sym_fetch(s);
    r->symbol_class = sym_class_constant;
    r->type = ctype_kind_to_ir_type(static_cast<int32_t>(type->kind));
    r->shape = shape_scalar;
    if (has_value) {
      r->flags |= flag_value_known;
      r->value = value;
    }
    if ((type->qualifiers & ctype_qualifier_unsigned) != 0) r->cflags |= cflag_unsigned;
    sym_put(r);
    ctype_set_for_symbol(s, type, true);
    return expr_make_symref(s, op_ref_use);
  }

  expression_node* literal(const std::string& text) {
    std::size_t i = 0, end = text.size();
    std::uint64_t radix = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      radix = 16;
      i = 2;
    } else if (text.size() > 1 && text[0] == '0') {
      radix = 8;
      i = 1;
    }
    int longs = 0;
    bool u = false;
    while (end > i && std::isalpha(static_cast<unsigned char>(text[end - 1])) &&
           std::string("uUlL").find(text[end - 1]) != std::string::npos) {
      if (text[end - 1] == 'u' || text[end - 1] == 'U') u = true;
      else ++longs;
      --end;
    }
    std::uint64_t v = 0;
    for (; i < end; ++i) v = v * radix + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                                      ? text[i] - '0'
                                                                      : std::tolower(text[i]) - 'a' + 10);
    // The host compiler's choice (gnu89, LP64): the first candidate that holds the value.
    struct candidate {
      std::uint32_t kind;
      bool is_unsigned;
    };
    std::vector<candidate> candidates;
    if (longs == 0 && !u && radix == 10) candidates = {{ctype_int, false}, {ctype_long, false}, {ctype_long, true}};
    else if (longs == 0 && !u) candidates = {{ctype_int, false}, {ctype_int, true}, {ctype_long, false}, {ctype_long, true}};
    else if (longs == 0) candidates = {{ctype_int, true}, {ctype_long, true}};
    else if (longs == 1 && !u) candidates = {{ctype_long, false}, {ctype_long, true}};
    else if (longs == 1) candidates = {{ctype_long, true}};
    else if (!u) candidates = {{ctype_long_long, false}, {ctype_long_long, true}};
    else candidates = {{ctype_long_long, true}};
    candidate chosen = candidates.back();
    for (const candidate& c : candidates) {
      const std::uint64_t max = c.kind == ctype_int ? (c.is_unsigned ? 0xFFFFFFFFu : 0x7FFFFFFFu)
                                                    : (c.is_unsigned ? UINT64_MAX : uint64_t{INT64_MAX});
      if (v <= max) {
        chosen = c;
        break;
      }
    }
    c_type_node* t = type_node(chosen.kind, chosen.is_unsigned);
    if (chosen.kind == ctype_int && !chosen.is_unsigned && radix == 10 && longs == 0) {
      expression_node* n = expr_make_int_constant(static_cast<int32_t>(v));
      n->set_constant_ctype(t);
      return n;
    }
    const bool has_value = chosen.is_unsigned ? v <= 127 : v <= 0x7FFFFFFFu;
    return literal_symbol(text, t, has_value, static_cast<int32_t>(v));
  }

  // --- A small parser of C constant expressions. ---

  expression_node* parse(const std::string& text) {
    tokens_.clear();
    at_ = 0;
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == ' ') {
        ++i;
        continue;
      }
      if (std::isalnum(static_cast<unsigned char>(c))) {
        std::size_t j = i;
        while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
        tokens_.push_back(text.substr(i, j - i));
        i = j;
        continue;
      }
      static const char* const pairs[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
      std::string t(1, c);
      for (const char* p : pairs)
        if (text.compare(i, 2, p) == 0) t = p;
      tokens_.push_back(t);
      i += t.size();
    }
    expression_node* e = parse_conditional();
    EXPECT_EQ(at_, tokens_.size()) << text;
    return e;
  }

 private:
  const std::string& peek() const {
    static const std::string end;
    return at_ < tokens_.size() ? tokens_[at_] : end;
  }
  std::string take() { return tokens_[at_++]; }

  expression_node* parse_conditional() {
    expression_node* c = parse_binary(0);
    if (peek() != "?") return c;
    take();
    expression_node* a = parse_conditional();
    EXPECT_EQ(take(), ":");
    return conditional(c, a, parse_conditional());
  }

  struct binary_row {
    const char* text;
    int precedence;
    int32_t code;
  };
  static constexpr binary_row binaries[] = {
      {"||", 1, 27}, {"&&", 2, 25}, {"|", 3, 38}, {"^", 4, 39}, {"&", 5, 37}, {"==", 6, 20}, {"!=", 6, 21},
      {"<", 7, 18},  {"<=", 7, 19}, {">", 7, 22}, {">=", 7, 23}, {"<<", 8, 34}, {">>", 8, 35}, {"+", 9, 11},
      {"-", 9, 12},  {"*", 10, 13}, {"/", 10, 14}, {"%", 10, 36}};

  expression_node* parse_binary(int min_precedence) {
    expression_node* left = parse_unary();
    while (true) {
      const binary_row* row = nullptr;
      for (const binary_row& b : binaries)
        if (peek() == b.text && b.precedence > min_precedence) row = &b;
      if (row == nullptr) return left;
      take();
      left = expr_make_op(left, row->code, parse_binary(row->precedence));
    }
  }

  bool type_word(const std::string& t) const {
    return t == "char" || t == "short" || t == "int" || t == "long" || t == "unsigned" || t == "signed";
  }

  expression_node* parse_unary() {
    const std::string t = peek();
    if (t == "-") return take(), unary(9, parse_unary());
    if (t == "+") return take(), unary(8, parse_unary());
    if (t == "!") return take(), unary(24, parse_unary());
    if (t == "~") return take(), unary(40, parse_unary());
    if (t == "(" && at_ + 1 < tokens_.size() && type_word(tokens_[at_ + 1])) {
      take();
      bool is_unsigned = false, is_signed = false;
      int longs = 0;
      std::uint32_t kind = ctype_int;
      while (type_word(peek())) {
        const std::string w = take();
        if (w == "unsigned") is_unsigned = true;
        else if (w == "signed") is_signed = true;
        else if (w == "char") kind = ctype_char;
        else if (w == "short") kind = ctype_short;
        else if (w == "long") ++longs;
      }
      if (longs == 1) kind = ctype_long;
      if (longs == 2) kind = ctype_long_long;
      EXPECT_EQ(take(), ")");
      return cast(type_node(kind, is_unsigned, is_signed), parse_unary());
    }
    if (t == "(") {
      take();
      expression_node* e = parse_conditional();
      EXPECT_EQ(take(), ")");
      return unary(55, e);
    }
    return literal(take());
  }

  std::deque<c_type_node> nodes_;
  std::vector<std::string> tokens_;
  std::size_t at_ = 0;
};

// --- Against the host compiler. ---

// Integer constant expressions of C, run through the host compiler for their values: every sort of
// operand (int, unsigned, long, unsigned long, long long, char and short casts), wrap-around,
// negative values converted to unsigned, intermediate values beyond 32 bits and the literals that
// are long or unsigned int on this host. None has undefined behaviour in C.
const char* const host_expressions[] = {
    "1 + 2", "7 - 10", "6 * 7", "-7 / 2", "-7 % 2", "7 % -2", "-5 % 3", "5 % -3", "-5 / 3",
    "100 / -7 * -7 + 100 % -7", "10 / 3 * 3 + 10 % 3", "2147483647", "-2147483647 - 1", "-(-2147483647)",
    "(-2147483647 - 1) / 2", "-0x7fffffff - 1",
    // literals that are long or unsigned int here
    "2147483648", "4294967295", "0x80000000", "0x7fffffff", "-2147483648", "0x80000000 >> 4",
    "(int)0x80000000", "(int)4294967295", "4294967295 - 4294967294", "2147483648 / 2", "-2147483648 / -1",
    "0x100000000 >> 1", "0x100000000 >> 2", "(unsigned)0x100000001", "017 + 0x1F", "3000000000u / 2",
    "3000000000 / 2", "3000000000u + 3000000000u", "3000000000 + 3000000000",
    // long and long long operands, values beyond 32 bits on the way
    "(long)1 << 40 >> 40", "(1L << 40) / (1L << 38)", "0x7fffffffffffffff", "0xffffffffffffffff",
    "0xffffffffffffffff + 2", "(unsigned long)-1 / 0x100000000", "(unsigned long)-1 >> 33", "-1UL >> 63",
    "(long)-1 >> 63", "1L << 63 >> 63", "9223372036854775807 / 4294967296", "(int)9223372036854775807",
    "(short)(1L << 40)", "(unsigned)(1L << 32 | 5)", "2000000000 * 2L", "2000000000 * 2L / 4",
    "(long long)1 << 62", "((long long)1 << 62) >> 60", "1000000 * 1000000L / 1000000", "12345678901 % 1000000",
    "-12345678901 / 1000000", "(unsigned long long)-1 % 1000", "-1LL * 2147483648LL", "1ULL << 35 >> 34",
    // unsigned wrap-around and mixed signedness
    "1u - 2u", "(int)(1u - 2u)", "0u - 1 > 0", "-1 < 0u", "-1L < 0u", "-1 < 0UL", "(unsigned)-1 / 2",
    "(unsigned)-1 >> 1", "0 - 0x80000000", "-0x80000000", "(int)(unsigned)2147483648", "3 - 5u < 3",
    "(int)(3 - 5u)", "(long)(3 - 5u)", "(long)3 - 5u", "2u * 1073741824", "2u * 1073741824 - 1", "-(1u)",
    "-(1u) / 3u", "0x7fffffff + 0u + 1", "(unsigned long)-1 > 0", "(long)-1 > 0u", "-1 > 0u",
    "~0u", "~0u >> 1", "(unsigned)-7 % 3", "-7 % 3u", "-7L % 3u",
    // char and short operands and casts
    "(unsigned char)300", "(signed char)200", "(char)200", "(short)65535", "(unsigned short)-1",
    "(unsigned char)-1 + 1", "(unsigned short)65535 * 2", "(unsigned char)255 << 24", "(char)127 + (char)1",
    "~(unsigned char)0", "(signed char)-128 / -1", "(unsigned short)40000 > (short)-1",
    // shifts
    "-1 >> 1", "-16 >> 2", "1 << 31", "1u << 31", "(1u << 31) >> 31", "0x40000000 << 1",
    // relations, logic, conditionals
    "(5 > 3) + (5 >= 5) + (5 < 3) + (5 <= 4) + (5 == 5) + (5 != 5)", "10 < 20 == 1", "~0", "~-1L",
    "0x10 | 0x01 ^ 0x11 & 0x0f", "!0", "!5", "!!-3", "1 && 2", "0 && 1", "1 || 0", "0 || 0",
    "(0 || 3) && (2 && !0)", "!(1L << 32)", "(1L << 32) && 1", "(1L << 32) ? 1 : 2", "3 ? 4 : 5",
    "0 ? 4 : 5", "1 ? 2 : 3 ? 4 : 5", "1 ? -1 : 0u", "0 ? 1 : -1L", "(long)(1 ? -1 : 0u)",
    "(1 ? 1L : 0u) << 40 >> 40", "+(unsigned char)7 - 8",
};

struct host_value {
  long long value = 0;
  bool fits = false;
};

// One compile and one run of the whole table: each line the value as long long and whether the
// value, read in its own type, lies in the int32 range.
std::vector<host_value> host_values() {
  temp_dir dir;
  std::ostringstream c;
  c << "#include <stdio.h>\n"
       "#define FITS(e) ((e) > 0 ? (e) <= 2147483647 : ((e) == 0 || (long long)(e) >= -2147483647LL - 1))\n"
       "int main(void) {\n";
  for (const char* e : host_expressions) c << "  printf(\"%lld %d\\n\", (long long)(" << e << "), FITS(" << e << "));\n";
  c << "  return 0;\n}\n";
  write_file(dir.file("probe.c"), c.str());
  const child_result built =
      run_program({"/usr/bin/cc", "-std=gnu89", "-w", "-o", dir.file("probe"), dir.file("probe.c")}, dir.path());
  EXPECT_EQ(built.status, 0) << built.err;
  const child_result ran = run_program({dir.file("probe")}, dir.path());
  EXPECT_EQ(ran.status, 0);
  std::vector<host_value> values;
  std::istringstream lines(ran.out);
  host_value v;
  int fits = 0;
  while (lines >> v.value >> fits) {
    v.fits = fits != 0;
    values.push_back(v);
  }
  return values;
}

TEST_F(cexpr_test, AgreesWithTheHostCompiler) {
  const std::vector<host_value> host = host_values();
  ASSERT_EQ(host.size(), std::size(host_expressions));
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char* text = host_expressions[i];
    const outcome got = evaluate(parse(text), 2);
    EXPECT_TRUE(got.acceptable) << text;
    if (host[i].fits) {
      EXPECT_EQ(got, value_of(static_cast<int32_t>(host[i].value))) << text;
    } else {
      EXPECT_EQ(got, ac) << text << " (the host's value " << host[i].value << ")";
    }
  }
}

// --- The rules. ---

struct text_case {
  const char* text;
  int32_t level;
  outcome expected;
};

TEST_F(cexpr_test, EdgeCases) {
  const text_case cases[] = {
      // signed overflow, zero divisors and the smallest value by -1: acceptable, not constant
      {"2147483647 + 1", 2, ac},
      {"2147483647 + 1", 0, ac},
      {"-2147483647 - 2", 2, ac},
      {"65536 * 65536", 2, ac},
      {"-(-2147483647 - 1)", 2, ac},
      {"7 / 0", 2, ac},
      {"7 % 0", 2, ac},
      {"(-2147483647 - 1) / -1", 2, ac},
      {"(-2147483647 - 1) % -1", 2, ac},
      {"(-9223372036854775807L - 1) % -1", 2, ac},
      {"9223372036854775807 + 1", 2, ac},
      {"1u / 0u", 2, ac},
      // a value beyond 32 bits is acceptable but not constant; an intermediate one is fine
      {"(1L << 40) + 1", 2, ac},
      {"(1L << 40) - (1L << 40) + 5", 2, value_of(5)},
      // shift counts: modulo the width, a negative count the other way
      {"8 << -1", 2, value_of(4)},
      {"8 >> -1", 2, value_of(16)},
      {"1 << 33", 2, value_of(2)},
      {"1L << 65", 2, value_of(2)},
      {"-8 >> 1", 2, value_of(-4)},
      // casts: not acceptable below level 2; char narrows; long long is an eight-byte integer here
      {"(char)300", 2, value_of(44)},
      {"(char)300", 1, na},
      {"(char)300", 0, na},
      {"(long long)5", 2, value_of(5)},
      {"(unsigned)-1 >> 28", 2, value_of(15)},
      // && and || decide by their constant operands
      {"0 && 1 / 0", 2, value_of(0)},
      {"1 || 1 / 0", 2, value_of(1)},
      {"1 && 1 / 0", 2, ac},
      {"1 / 0 && 0", 2, value_of(0)},
      {"1 / 0 || 1", 2, value_of(1)},
      {"1 ? 5 : 1 / 0", 2, value_of(5)},
      {"0 ? 5 : 1 / 0", 2, ac},
  };
  for (const text_case& c : cases) EXPECT_EQ(evaluate(parse(c.text), c.level), c.expected) << c.text << " at level " << c.level;
}

TEST_F(cexpr_test, CastsToRealTypes) {
  expression_node* to_double = cast(type_node(ctype_double), num(3));
  EXPECT_EQ(evaluate(to_double, 2), na);
  EXPECT_EQ(evaluate(to_double, 3), ac);  // evaluated, but a real value is no integer constant
  // long double in its two-node form (long, then double) is a real type as well
  EXPECT_EQ(evaluate(cast(chain({ctype_long, ctype_double}), num(3)), 3), na);
  // An expression of a real type does not fold; it is acceptable only in an initializer.
  expression_node* real = op(num(1), op_add, num(2));
  real->type = 18;
  EXPECT_EQ(evaluate(real, 2), na);
  EXPECT_EQ(evaluate(real, 3), ac);
  EXPECT_EQ(evaluate(op(real, op_lt, num(2)), 2), ac);
}

TEST_F(cexpr_test, ConstantsTakeTheirCType) {
  // The payload is an int32 value converted to the constant's C type.
  expression_node* u = num(-1);
  u->set_constant_ctype(type_node(ctype_int, true));
  EXPECT_EQ(evaluate(u, 0), ac);
  EXPECT_EQ(evaluate(op(u, op_divide, num(2)), 0), value_of(INT32_MAX));
  expression_node* c = num(200);
  c->set_constant_ctype(type_node(ctype_char));
  EXPECT_EQ(evaluate(c, 0), value_of(-56));
  // Without a chain the IR type decides: 15 is long here.
  expression_node* l = num(1);
  l->type = 15;
  EXPECT_EQ(evaluate(op(op(l, 34, num(40)), 35, num(40)), 0), value_of(1));
  EXPECT_EQ(evaluate(nullptr, 3), na);
}

TEST_F(cexpr_test, AnswersThroughTheIrHook) {
  int32_t v = 0;
  EXPECT_TRUE(expr_constant_value(parse("(7 + 5) * 3"), v, 0x7ffff));
  EXPECT_EQ(v, 36);
  EXPECT_FALSE(expr_constant_value(parse("2147483647 + 1"), v, 0x7ffff));
}

// --- Symbols. ---

TEST_F(cexpr_test, VariablesByClassAndLevel) {
  struct row {
    const char* name;
    int32_t symbol_class;
    int32_t shape;
    std::uint32_t cflags;
    bool at_file_scope;
    bool at_level3;       // acceptable at level 3
    bool at_level3_addr;  // acceptable at level 3 with address_mode
  };
  const row rows[] = {
      {"scalar", sym_class_variable, 2, 0, false, false, false},
      {"array", sym_class_variable, 1, 0, false, true, true},
      {"routine", sym_class_function, 2, 0, false, true, true},
      {"external", sym_class_external_function, 2, 0, false, true, true},
      {"static_scalar", sym_class_variable, 2, cflag_static, false, false, true},
      {"extern_scalar", sym_class_variable, 2, cflag_extern, false, false, true},
      {"file_scalar", sym_class_variable, 2, 0, true, false, true},
  };
  for (const row& r : rows) {
    const int32_t s = var(r.name, 14, r.shape);
    symbol_record* rec = sym_fetch(s);
    rec->symbol_class = r.symbol_class;
    rec->cflags = r.cflags;
    rec->level = r.at_file_scope ? 0 : 1;
    for (int32_t level = 0; level <= 2; ++level) EXPECT_EQ(evaluate(ref(s), level), na) << r.name << level;
    EXPECT_EQ(evaluate(ref(s), 3), r.at_level3 ? ac : na) << r.name;
    EXPECT_EQ(evaluate(ref(s), 3, true), r.at_level3_addr ? ac : na) << r.name;
  }
}

TEST_F(cexpr_test, LogicalOperatorsAroundAnAcceptableOperand) {
  const int32_t f = var("f", 14, 1);  // acceptable at level 3, never constant
  EXPECT_EQ(evaluate(op(num(0), 25, ref(f)), 3), value_of(0));
  EXPECT_EQ(evaluate(op(num(1), 27, ref(f)), 3), value_of(1));
  EXPECT_EQ(evaluate(op(num(1), 25, ref(f)), 3), ac);
  EXPECT_EQ(evaluate(op(num(0), 27, ref(f)), 3), ac);
  EXPECT_EQ(evaluate(unary(24, ref(f)), 3), ac);
  // A condition that is not constant chooses nothing; both alternatives must be acceptable.
  EXPECT_EQ(evaluate(conditional(ref(f), num(1), num(2)), 3), ac);
  EXPECT_EQ(evaluate(conditional(ref(f), num(1), num(2)), 2), na);
}

TEST_F(cexpr_test, NamedConstantsAndValueExpressions) {
  const int32_t known = var("known", 14);
  sym_fetch(known)->flags |= flag_value_known;
  sym_fetch(known)->value = 42;
  EXPECT_EQ(evaluate(ref(known), 0), value_of(42));

  const int32_t e = var("enumerator", 14);
  sym_fetch(e)->symbol_class = sym_class_constant;
  sym_fetch(e)->flags |= flag_enumerator;
  sym_fetch(e)->value_expr = op(ref(known), op_add, num(8));
  EXPECT_EQ(evaluate(op(ref(e), op_multiply, num(2)), 2), value_of(100));

  // A value expression of type code 1 takes the symbol's type first.
  const int32_t typeless = var("typeless", 14);
  sym_fetch(typeless)->flags |= flag_value_is_expression;
  sym_fetch(typeless)->value_expr = num(9);
  sym_fetch(typeless)->value_expr->type = 1;
  EXPECT_EQ(evaluate(ref(typeless), 2), value_of(9));
  EXPECT_EQ(sym_fetch(typeless)->value_expr->type, 14);

  // A value expression that fails marks the symbol; the next reference fails at once.
  const int32_t x = var("x", 14);
  const int32_t bad = var("bad", 14);
  sym_fetch(bad)->flags |= flag_value_is_expression;
  sym_fetch(bad)->value_expr = op(ref(x), op_add, num(1));
  EXPECT_EQ(evaluate(ref(bad), 2), na);
  EXPECT_NE(sym_fetch(bad)->flags2 & flags2_not_evaluable, 0u);
  sym_fetch(bad)->value_expr = num(1);  // not looked at again
  EXPECT_EQ(evaluate(ref(bad), 2), na);

  // A real value expression for an integer symbol: marked at once; acceptable as the rule says.
  const int32_t real = var("real", 14);
  sym_fetch(real)->flags |= flag_enumerator;
  expression_node* r = num(2);
  r->type = 18;
  sym_fetch(real)->value_expr = r;
  EXPECT_EQ(evaluate(ref(real), 0), ac);  // the reference's type is an integer type
  EXPECT_NE(sym_fetch(real)->flags2 & flags2_not_evaluable, 0u);
  EXPECT_EQ(evaluate(ref(real), 0), ac);  // marked, and an enumerator stays acceptable

  // flags2 bit 3: the value expression's answer, acceptable whatever it is.
  const int32_t global = var("global", 14);
  sym_fetch(global)->flags2 |= flags2_globalvalue;
  sym_fetch(global)->value_expr = ref(x);
  EXPECT_EQ(evaluate(ref(global), 2), ac);
  sym_fetch(global)->value_expr = num(4);
  EXPECT_EQ(evaluate(ref(global), 2), value_of(4));
}

TEST_F(cexpr_test, MarkUnevaluable) {
  const int32_t s = var("s", 14);
  cexpr_mark_unevaluable(s);
  EXPECT_EQ(sym_fetch(s)->flags2, flags2_not_evaluable);
}

TEST_F(cexpr_test, LiteralsWithoutAStoredValue) {
  // Unsigned literals above 127 and values beyond 32 bits are read from their text.
  EXPECT_EQ(evaluate(parse("200u"), 2), value_of(200));
  EXPECT_EQ(evaluate(parse("0x80u - 1"), 2), value_of(127));
  EXPECT_EQ(evaluate(parse("0x100000000 / 2"), 0), ac);
  EXPECT_EQ(evaluate(parse("0x100000000 / 4"), 0), value_of(0x40000000));
  EXPECT_EQ(evaluate(parse("18446744073709551615u >> 60"), 0), value_of(15));
  // A based form is read by its radix letter.
  EXPECT_EQ(evaluate(literal_symbol("B'101'", type_node(ctype_int), false, 0), 0), value_of(5));
  // A text no reading knows: acceptable but not constant from level 2 on.
  expression_node* based = literal_symbol("'777'Q", type_node(ctype_int), false, 0);
  EXPECT_EQ(evaluate(based, 0), na);
  EXPECT_EQ(evaluate(based, 2), ac);
  // A literal of more than 64 bits cannot be read either.
  EXPECT_EQ(evaluate(literal_symbol("36893488147419103232", type_node(ctype_long, true), false, 0), 2), ac);
  // A real literal: acceptable only in an initializer.
  expression_node* real = literal_symbol("1.5", type_node(ctype_double), false, 0);
  EXPECT_EQ(evaluate(real, 2), na);
  EXPECT_EQ(evaluate(real, 3), ac);
}

// --- Address mode. ---

TEST_F(cexpr_test, AddressArithmetic) {
  const int32_t field = symbol("member", ns_fields);
  sym_fetch(field)->symbol_class = sym_class_structure_field;
  sym_fetch(field)->type = 14;
  sym_fetch(field)->shape = 2;
  sym_fetch(field)->offset = 8;
  // ((struct s *)16)->member and &((struct s *)0)->member, the offsetof form
  auto member_of = [&](int32_t base) {
    expression_node* pointer = cast(chain({ctype_pointer, ctype_struct}), num(base));
    return op(unary(op_deref, pointer), op_member, ref(field));
  };
  EXPECT_EQ(evaluate(member_of(16), 3, true), value_of(24));
  EXPECT_EQ(evaluate(member_of(16), 3, false), na);
  EXPECT_EQ(evaluate(unary(op_address, member_of(0)), 2, false), value_of(8));
  EXPECT_EQ(evaluate(unary(op_address, member_of(0)), 0, false), na);  // no casts at level 0
  // The address of a static variable: acceptable in an initializer, never constant.
  const int32_t v = var("v", 14);
  sym_fetch(v)->cflags = cflag_static;
  EXPECT_EQ(evaluate(unary(op_address, ref(v)), 3), ac);
  EXPECT_EQ(evaluate(unary(op_address, ref(v)), 2), na);
  // A subscript: the base in address mode, the index not.
  const int32_t a = var("a", 14, 1);
  sym_fetch(a)->cflags = cflag_static;
  EXPECT_EQ(evaluate(unary(op_address, op(ref(a), op_subscript, num(3))), 3), ac);
  EXPECT_EQ(evaluate(op(ref(a), op_subscript, num(3)), 3, false), na);
  const int32_t i = var("i", 14);
  EXPECT_EQ(evaluate(unary(op_address, op(ref(a), op_subscript, ref(i))), 3), na);
  // Without address_mode a pointer cast at level 2 is refused; with it, its operand answers.
  EXPECT_EQ(evaluate(cast(chain({ctype_pointer, ctype_char}), num(4)), 2, false), na);
  EXPECT_EQ(evaluate(cast(chain({ctype_pointer, ctype_char}), num(4)), 2, true), value_of(4));
}

TEST_F(cexpr_test, StringConstants) {
  expression_node* s = expr_new_node(true);
  s->type_of_operation = op_string_constant;
  std::uint8_t is_constant = 0;
  int32_t value = 1234;
  EXPECT_TRUE(cexpr_eval_constant(s, is_constant, value, 3, 1, 0));
  EXPECT_EQ(is_constant, 1);
  EXPECT_EQ(value, 1234);  // left as it was
  // An operand whose value is not known gives no value to what it is part of.
  EXPECT_EQ(evaluate(op(s, op_add, num(1)), 3), ac);
}

// --- Intrinsic calls. ---

TEST_F(cexpr_test, IntrinsicActions) {
  struct row {
    int32_t code;
    std::vector<int32_t> args;
    outcome expected;
  };
  const row rows[] = {
      {464, {3, 9, -2}, value_of(9)},          // MAX
      {474, {3, 9, -2}, value_of(-2)},         // MIN
      {481, {7, 3}, value_of(1)},              // MOD
      {481, {-7, 3}, value_of(-1)},
      {481, {7, 0}, ac},
      {481, {INT32_MIN, -1}, ac},              // no trap
      {362, {INT32_MIN, -1}, ac},
      {317, {5, 8}, value_of(5)},              // INT: the first argument
      {177, {3, 4}, value_of(12)},             // product
      {177, {65536, 65536}, ac},               // overflow is not constant
      {6, {-5}, value_of(5)},                  // absolute value
      {6, {INT32_MIN}, ac},
      {150, {7, 3}, value_of(4)},              // positive difference
      {150, {3, 7}, value_of(0)},
      {150, {INT32_MAX, -1}, ac},
      {64, {5}, value_of(-6)},                 // complement
      {33, {12, 10}, value_of(8)},             // and
      {56, {12, 10}, value_of(14)},            // or
      {55, {12, 10}, value_of(6)},             // exclusive or of typed constants
      {457, {1, 4}, value_of(16)},             // shift left
      {457, {16, -2}, value_of(4)},            // a negative count shifts right
      {598, {-16, 2}, value_of(-4)},           // arithmetic right shift
      {599, {-16, 28}, value_of(15)},          // logical right shift
      {457, {1, INT32_MIN}, ac},
      {1, {1, 2}, na},                         // a code without an action
      {313, {1}, na},
  };
  for (const row& r : rows) {
    expression_node* args = nullptr;
    for (auto it = r.args.rbegin(); it != r.args.rend(); ++it) args = expr_make_op(num(*it), op_list, args);
    expression_node* c = call(r.code, {});
    c->set_right_node(args);
    EXPECT_EQ(evaluate(c, 2), r.expected) << "intrinsic " << r.code;
  }
  EXPECT_EQ(evaluate(call(464, {num(1), num(2)}), 1), na);  // below level 2
  EXPECT_EQ(evaluate(call(464, {}), 2), na);                 // no arguments
  // An absent argument is passed over by MAX; an argument beyond 32 bits is not constant.
  expression_node* gap = call(464, {num(4)});
  gap->set_right_node(expr_make_op(nullptr, op_list, gap->right_node()));
  EXPECT_EQ(evaluate(gap, 2), value_of(4));
  EXPECT_EQ(evaluate(call(464, {parse("1L << 40"), num(1)}), 3), ac);
}

TEST_F(cexpr_test, IntrinsicsWithArgumentsThatAreNotConstant) {
  const int32_t x = var("x", 14);
  // Codes of the refusing list are never acceptable so; the others only in initializers.
  EXPECT_EQ(evaluate(call(2, {ref(x)}), 3), na);
  EXPECT_EQ(evaluate(call(464, {ref(x), num(1)}), 3), ac);
  EXPECT_EQ(evaluate(call(464, {ref(x), num(1)}), 2), na);
}

TEST_F(cexpr_test, CharacterCodesAndLengths) {
  auto char_literal = [&](const std::string& text) {
    const int32_t s = symbol(text, ns_constants);
    symbol_record* r = sym_fetch(s);
    r->symbol_class = sym_class_constant;
    r->type = 4;
    r->shape = 2;
    return ref(s);
  };
  EXPECT_EQ(evaluate(call(275, {char_literal("'A'")}), 2), value_of(65));
  EXPECT_EQ(evaluate(call(275, {char_literal("'\xC1'")}), 2), value_of(0xC1));
  EXPECT_EQ(evaluate(call(267, {char_literal("'\xC1'")}), 2), value_of(0x41));
  EXPECT_EQ(evaluate(call(275, {char_literal("''")}), 2), ac);
  EXPECT_EQ(evaluate(call(275, {num(65)}), 2), ac);

  const int32_t text = var("text", 4);
  sym_fetch(text)->length = 12;
  EXPECT_EQ(evaluate(call(440, {ref(text, op_ref_list)}), 2), value_of(12));
}

// --- Deep trees. ---

TEST_F(cexpr_test, DeepTreesDoNotExhaustTheStack) {
  constexpr int32_t terms = 100000;
  expression_node* left_deep = num(1);
  for (int32_t i = 1; i < terms; ++i) left_deep = op(left_deep, op_add, num(1));
  EXPECT_EQ(evaluate(left_deep, 2), value_of(terms));

  expression_node* right_deep = num(1);
  for (int32_t i = 1; i < terms; ++i) right_deep = op(num(1), op_add, unary(op_paren, right_deep));
  EXPECT_EQ(evaluate(right_deep, 2), value_of(terms));
}

}  // namespace
}  // namespace lor::test
