// Identifiers and literal constants: the primary-expression action (implicit functions, undeclared
// names, existing symbols), the typing of integer and floating literals on this LP64 host, the
// decoding of character constants, and the length of string literals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_fixture.hpp"

namespace lor {
namespace {

// What the action made of one primary expression.
struct primary {
  int32_t symbol = 0;
  symbol_record record{};
  expression_node* expr = nullptr;
  c_type_node* chain = nullptr;
  std::string messages;  // the message texts written, after the "...: file F: " heading
};

class Literals : public test::expr_test {
 protected:
  void SetUp() override {
    test::expr_test::SetUp();
    cpdata_symbol_types_module_init();
    c_tokens_reset();
    cscan_reset();
  }

  // Runs the action on a token of the text, as the parser's rules do.
  static primary run(const std::string& text, int32_t space, bool is_call) {
    token_record* token = token_make(space == ns_constants ? CONSTANT : IDENTIFIER, text.c_str());
    c_set_diagnostic_token(token);
    primary p;
    ::testing::internal::CaptureStderr();
    cprimary_symbol(cs(token->text), space, is_call, p.expr, p.chain);
    p.messages = texts_only(::testing::internal::GetCapturedStderr());
    p.symbol = p.expr != nullptr ? p.expr->right_value() : 0;
    if (p.symbol != 0) p.record = *sym_fetch(p.symbol);
    return p;
  }
  static primary literal(const std::string& text) { return run(text, ns_constants, false); }

  // "Error: line 1: file F: text\n" lines become "E:text|", warnings "W:text|".
  static std::string texts_only(const std::string& written) {
    std::string out;
    std::size_t at = 0;
    while (at < written.size()) {
      std::size_t end = written.find('\n', at);
      if (end == std::string::npos) end = written.size();
      const std::string line = written.substr(at, end - at);
      const std::size_t colon = line.find(": ", line.find("file "));
      out += line.substr(0, 1) + ":" + (colon == std::string::npos ? line : line.substr(colon + 2)) + "|";
      at = end + 1;
    }
    return out;
  }

  // Declares the typedef "wchar_t" as unsigned short.
  static c_type_node* declare_wchar_t() {
    const int32_t s = symbol("wchar_t");
    symbol_record* r = sym_fetch(s);
    r->cflags |= cflag_typedef;
    c_type_node* type = ctype_new_node(true);
    type->kind = ctype_short;
    type->qualifiers = ctype_qualifier_unsigned;
    ctype_set_for_symbol(s, type, true);
    return type;
  }
};

TEST_F(Literals, IntegerAndFloatingLiteralsTakeTheirKindOnThisHost) {
  struct row {
    const char* text;
    std::uint8_t ansi_mode;
    std::uint8_t ansi_escapes;
    std::uint32_t kind;
    bool is_unsigned;
    bool has_value;
    int32_t value;
    const char* messages;
  };
  const char* const not_fit = "W:value does not fit in unsigned long, ULONG_MAX used.|";
  const std::vector<row> rows = {
      {"0", 0, 1, ctype_int, false, true, 0, ""},
      {"123", 0, 1, ctype_int, false, true, 123, ""},
      {"2147483647", 0, 1, ctype_int, false, true, INT32_MAX, ""},
      // Long is 8 bytes here: the first candidate of 8 bytes that fits is long, in both modes.
      {"2147483648", 0, 1, ctype_long, false, false, 0, ""},
      {"2147483648", 1, 1, ctype_long, false, false, 0, ""},
      {"4294967295", 0, 1, ctype_long, false, false, 0, ""},
      {"4294967295", 1, 1, ctype_long, false, false, 0, ""},
      {"0xFFFFFFFF", 0, 1, ctype_int, true, false, 0, ""},
      {"0xFFFFFFFF", 1, 1, ctype_int, true, false, 0, ""},
      {"0x80000000", 0, 1, ctype_int, true, false, 0, ""},
      {"0x7fffffff", 0, 1, ctype_int, false, true, INT32_MAX, ""},
      {"0x100000000", 0, 1, ctype_long, false, false, 0, ""},
      {"9223372036854775807", 0, 1, ctype_long, false, false, 0, ""},
      {"9223372036854775808", 0, 1, ctype_long_long, true, false, 0, ""},
      {"9223372036854775808", 1, 1, ctype_long, true, false, 0, ""},
      {"0x8000000000000000", 0, 1, ctype_long_long, true, false, 0, ""},
      {"18446744073709551615", 0, 1, ctype_long_long, true, false, 0, ""},
      {"18446744073709551616", 0, 1, ctype_int, false, false, 0, not_fit},
      {"0x10000000000000000", 1, 1, ctype_int, false, false, 0, not_fit},
      {"10L", 0, 1, ctype_long, false, true, 10, ""},
      {"10LL", 0, 1, ctype_long_long, false, true, 10, ""},
      {"0L", 0, 1, ctype_long, false, true, 0, ""},
      {"10u", 0, 1, ctype_int, true, true, 10, ""},
      {"0u", 0, 1, ctype_int, true, true, 0, ""},
      {"200u", 0, 1, ctype_int, true, false, 0, ""},  // unsigned: a value only up to 127
      {"10UL", 0, 1, ctype_long, true, true, 10, ""},
      {"10lu", 0, 1, ctype_long, true, true, 10, ""},
      {"10ull", 0, 1, ctype_long_long, true, true, 10, ""},
      {"9223372036854775808L", 0, 1, ctype_int, false, false, 0, not_fit},
      {"9223372036854775808L", 1, 1, ctype_long, true, false, 0, ""},
      {"0x1fu", 0, 1, ctype_int, true, true, 31, ""},
      // 019 stays octal once a leading 0 is followed by an octal digit; 09 is not a number.
      {"019", 0, 1, ctype_int, false, true, 17, ""},
      {"09", 0, 1, ctype_int, false, false, 0, "E:illegal arithmetic constant \"09\".|"},
      {"0x", 0, 1, ctype_int, false, false, 0, "E:0x is not a known token.|"},
      {"12x", 0, 1, ctype_int, false, false, 0, "E:illegal arithmetic constant \"12x\".|"},
      {"1e", 0, 1, ctype_int, false, false, 0, "E:illegal arithmetic constant \"1e\".|"},
      {"1e+", 0, 1, ctype_int, false, false, 0, "E:illegal arithmetic constant \"1e+\".|"},
      {"1.5", 0, 1, ctype_double, false, false, 0, ""},
      {".5", 0, 1, ctype_double, false, false, 0, ""},
      {"1e+5", 0, 1, ctype_double, false, true, 100000, ""},
      {"09.5", 0, 1, ctype_double, false, false, 0, ""},
      {"0e1", 0, 1, ctype_double, false, true, 0, ""},
      {"1.5f", 0, 1, ctype_float, false, false, 0, ""},
      {"1e5F", 0, 1, ctype_float, false, false, 0, ""},
      {"1.5L", 0, 1, ctype_long_double, false, false, 0, ""},
      {"1.5f", 0, 0, ctype_int, false, false, 0, "E:illegal arithmetic constant \"1.5f\".|"},
      {"1.5L", 0, 0, ctype_int, false, false, 0, "E:illegal arithmetic constant \"1.5L\".|"},
  };
  for (const row& r : rows) {
    const std::string label = std::string(r.text) + " ansi_mode " + std::to_string(r.ansi_mode) + " ansi_escapes " +
                              std::to_string(r.ansi_escapes);
    // A fresh symbol table for each row: the same text in another mode is another literal.
    test::start_symbol_table();
    test::start_expression_modules();
    cpdata_symbol_types_module_reset();
    cpdata_symbol_types_module_init();
    c_tokens_reset();  // each row's message is given afresh
    switch_block.ansi_mode = r.ansi_mode;
    switch_block.ansi_escapes = r.ansi_escapes;
    const primary p = literal(r.text);
    ASSERT_NE(p.chain, nullptr) << label;
    EXPECT_EQ(p.chain->kind, r.kind) << label;
    EXPECT_EQ(p.chain->next, nullptr) << label;
    EXPECT_EQ((p.chain->qualifiers & ctype_qualifier_unsigned) != 0, r.is_unsigned) << label;
    EXPECT_EQ((p.record.cflags & cflag_unsigned) != 0, r.is_unsigned) << label;
    EXPECT_EQ(p.record.symbol_class, sym_class_constant) << label;
    EXPECT_EQ(p.record.shape, shape_scalar) << label;
    EXPECT_EQ(p.record.type, ctype_kind_to_ir_type(static_cast<int32_t>(r.kind))) << label;
    EXPECT_EQ((p.record.flags & flag_value_known) != 0, r.has_value) << label;
    if (r.has_value) {
      EXPECT_EQ(p.record.value, r.value) << label;
    }
    EXPECT_EQ(p.messages, r.messages) << label;
  }
}

TEST_F(Literals, NumberScannerStates) {
  struct row {
    const char* text;
    cnumber_state state;
  };
  const std::vector<row> rows = {
      {"0", cnumber_octal},          {"7", cnumber_decimal},         {"017", cnumber_octal},
      {"019", cnumber_octal},        {"09", cnumber_bad_octal},      {"0x1F", cnumber_hex},
      {"0xabcdef", cnumber_hex},     {"0x", cnumber_short_hex},      {"1l", cnumber_l},
      {"1Ll", cnumber_ll},           {"1U", cnumber_u},              {"1uL", cnumber_ul},
      {"1Lu", cnumber_ul},           {"1llu", cnumber_ull},          {"1ull", cnumber_ull},
      {"1.", cnumber_fraction},      {"0.", cnumber_fraction},       {"1.e", cnumber_exponent_letter},
      {"1e-", cnumber_exponent_sign}, {"1e-3", cnumber_exponent_digits}, {"1.5f", cnumber_float_f},
      {"1.5l", cnumber_float_l},     {"1.5lf", cnumber_invalid},     {"1uu", cnumber_invalid},
      {"1ulu", cnumber_invalid},     {"0x1.", cnumber_invalid},      {"1f", cnumber_invalid},
      {"abc", cnumber_invalid},      {"", cnumber_invalid},
  };
  for (const row& r : rows) EXPECT_EQ(cnumber_classify(cs(r.text)), r.state) << r.text;
}

TEST_F(Literals, IntegerFitUsesTheCandidateSizes) {
  // Equal size holds a value with its top bit set only when unsigned.
  EXPECT_TRUE(cint_fits(4, false, false, 4));
  EXPECT_FALSE(cint_fits(4, true, false, 4));
  EXPECT_TRUE(cint_fits(4, true, true, 4));
  EXPECT_TRUE(cint_fits(4, true, false, 8));
  EXPECT_FALSE(cint_fits(8, false, true, 4));

  // With the ILP32 size switches long is 4 bytes again: 2147483648 needs long long.
  switch_block.c_long_size = 4;
  c_type_node* node = ctype_new_node(true);
  EXPECT_TRUE(cint_pick_type(cint_candidate_int | cint_candidate_long | cint_candidate_long_long, node, 4, true));
  EXPECT_EQ(node->kind, ctype_long_long);
  c_type_node* other = ctype_new_node(true);
  EXPECT_FALSE(cint_pick_type(cint_candidate_int | cint_candidate_long, other, 8, false));
  EXPECT_EQ(other->kind, ctype_int);
  EXPECT_EQ(other->qualifiers, 0u);
}

TEST_F(Literals, CharacterConstants) {
  struct row {
    const char* text;
    std::uint8_t ansi_escapes;
    std::uint8_t plain_char_unsigned;
    int32_t value;
    bool error;
  };
  const std::vector<row> rows = {
      {"'a'", 1, 0, 97, false},
      {"'ab'", 1, 0, 0x6162, false},
      {"'abcd'", 1, 0, 0x61626364, false},
      {"'abcde'", 1, 0, 0x61626364, true},  // a fifth character
      {"'\\x41'", 1, 0, 65, false},
      {"'\\x041'", 1, 0, 65, false},
      {"'\\x41'", 0, 0, ('x' * 256 + '4') * 256 + '1', false},  // without ANSI escapes x is a letter
      {"'\\xg'", 1, 0, 'x' * 256 + 'g', false},                 // no hex digit follows
      {"'\\x100'", 1, 0, 0, true},
      {"'\\xfffffffffffff'", 1, 0, 0, true},                    // saturates, never overflows
      {"'\\377'", 1, 0, -1, false},
      {"'\\377'", 1, 1, 255, false},
      {"'\\200'", 1, 0, -128, false},
      {"'\\400'", 1, 0, 0, true},
      {"'\\1234'", 1, 0, 0x53 * 256 + '4', false},  // at most three octal digits
      {"'\\0'", 1, 0, 0, false},
      {"'\\n'", 1, 0, 10, false},
      {"'\\t'", 1, 0, 9, false},
      {"'\\v'", 1, 0, 11, false},
      {"'\\b'", 1, 0, 8, false},
      {"'\\f'", 1, 0, 12, false},
      {"'\\r'", 1, 0, 13, false},
      {"'\\a'", 1, 0, 7, false},
      {"'\\a'", 0, 0, 'a', false},
      {"'\\\"'", 1, 0, 34, false},
      {"'\\''", 1, 0, 39, false},
      {"'\\?'", 1, 0, 63, false},
      {"'\\\\'", 1, 0, 92, false},
      {"'\\q'", 1, 0, 'q', false},
      {"'\\'", 1, 0, 0, true},  // a backslash at the very end
      {"''", 1, 0, 0, true},
      {"L'a'", 1, 0, 97, false},
      // A wide constant reads UTF-8 as the host compiler does: one character, its code point.
      {"L'\xc3\x84'", 1, 0, 196, false},
      {"L'\xe2\x82\xac'", 1, 0, 0x20ac, false},
      {"'\xc3\x84'", 1, 0, -61 * 256 - 124, false},  // a plain constant keeps its bytes
      // A wide escape is a value of wchar_t (int), as gcc gives it: past 255, never sign-adjusted,
      // hexadecimal digits cut to 32 bits; a wide constant of several characters is its last.
      {"L'\\x100'", 1, 0, 256, false},
      {"L'\\xff'", 1, 0, 255, false},
      {"L'\\x7fffffff'", 1, 0, 2147483647, false},
      {"L'\\xffffffff'", 1, 0, -1, false},
      {"L'\\x123456789'", 1, 0, 0x23456789, false},
      {"L'\\777'", 1, 0, 511, false},
      {"L'\\3777'", 1, 0, '7', false},
      {"L'ab'", 1, 0, 'b', false},
      {"L'abcde'", 1, 0, 'e', false},
      {"L'\\n'", 1, 0, 10, false},
      // Four characters of -1 shift in with the 32-bit wrap of value * 256 + character.
      {"'\\377\\377\\377\\377'", 1, 0, ((-1 * 256 - 1) * 256 - 1) * 256 - 1, false},
      {"'\\377\\377\\377\\377'", 1, 1, -1, false},
  };
  for (const row& r : rows) {
    switch_block.ansi_escapes = r.ansi_escapes;
    switch_block.plain_char_unsigned = r.plain_char_unsigned;
    c_set_diagnostic_token(token_make(CONSTANT, r.text));
    ::testing::internal::CaptureStderr();
    const int32_t value = cchar_value(cs(r.text));
    const std::string written = texts_only(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(written, r.error ? "E:" + std::string(r.text) + " is not a valid constant expression.|" : "") << r.text;
  }
}

TEST_F(Literals, CharacterAndStringLiteralSymbols) {
  const primary c = literal("'A'");
  EXPECT_EQ(c.record.symbol_class, sym_class_constant);
  EXPECT_EQ(c.record.type, 14);
  EXPECT_EQ(c.record.shape, shape_scalar);
  EXPECT_NE(c.record.flags & flag_value_known, 0u);
  EXPECT_EQ(c.record.value, 65);
  ASSERT_NE(c.chain, nullptr);
  EXPECT_EQ(c.chain->kind, ctype_int);

  const primary s = literal("\"abc\"");
  EXPECT_EQ(s.record.symbol_class, sym_class_variable);
  EXPECT_EQ(s.record.type, 5);
  EXPECT_EQ(s.record.shape, shape_array);
  EXPECT_EQ(s.record.rank, 0);
  EXPECT_NE(s.record.cflags & cflag_string_literal, 0u);
  ASSERT_NE(s.chain, nullptr);
  EXPECT_EQ(s.chain->kind, ctype_array);
  EXPECT_EQ(s.chain->tag_or_count, 4);
  ASSERT_NE(s.chain->next, nullptr);
  EXPECT_EQ(s.chain->next->kind, ctype_char);
  EXPECT_EQ(s.messages, "");

  // The same text is the same symbol.
  EXPECT_EQ(literal("\"abc\"").symbol, s.symbol);
  EXPECT_EQ(literal("'A'").symbol, c.symbol);

  // Wide literals without a wchar_t typedef: char elements and int characters.
  const primary wide_string = literal("L\"ab\"");
  EXPECT_EQ(wide_string.chain->tag_or_count, 3);
  EXPECT_EQ(wide_string.chain->next->kind, ctype_char);
  EXPECT_EQ(literal("L'b'").chain->kind, ctype_int);

  // With the typedef: a copy of its chain.
  const c_type_node* wchar = declare_wchar_t();
  const primary typed_string = literal("L\"cd\"");
  EXPECT_EQ(typed_string.chain->tag_or_count, 3);
  ASSERT_NE(typed_string.chain->next, nullptr);
  EXPECT_NE(typed_string.chain->next, wchar);
  EXPECT_EQ(typed_string.chain->next->kind, ctype_short);
  const primary typed_char = literal("L'c'");
  ASSERT_NE(typed_char.chain, nullptr);
  EXPECT_NE(typed_char.chain, wchar);
  EXPECT_EQ(typed_char.chain->kind, ctype_short);
  EXPECT_NE(typed_char.record.cflags & cflag_unsigned, 0u);
  EXPECT_EQ(typed_char.record.value, 'c');
}

TEST_F(Literals, IdentifiersThatAreNotDeclared) {
  // A callee becomes an external function returning int, without a message.
  const primary f = run("f", ns_ordinary, true);
  EXPECT_EQ(f.messages, "");
  EXPECT_EQ(f.record.symbol_class, sym_class_external_function);
  EXPECT_EQ(f.record.type, 14);
  EXPECT_EQ(f.record.shape, shape_scalar);
  EXPECT_NE(f.record.cflags & cflag_tag_unnamed, 0u);
  ASSERT_NE(f.chain, nullptr);
  EXPECT_EQ(f.chain->kind, ctype_function);
  ASSERT_NE(f.chain->next, nullptr);
  EXPECT_EQ(f.chain->next->kind, ctype_int);
  EXPECT_EQ(f.expr->type_of_operation, op_ref_use);

  // Otherwise error 31 and a variable without a C type.
  const primary x = run("x", ns_ordinary, false);
  EXPECT_EQ(x.messages, "E:x undefined.|");
  EXPECT_EQ(x.record.symbol_class, sym_class_variable);
  EXPECT_EQ(x.record.type, 14);
  EXPECT_EQ(x.record.shape, shape_scalar);
  EXPECT_EQ(x.chain, nullptr);
  EXPECT_EQ(c_error_count(), 1);

  // Once made, the same name is the same symbol and is not reported again.
  const primary again = run("x", ns_ordinary, true);
  EXPECT_EQ(again.symbol, x.symbol);
  EXPECT_EQ(again.messages, "");
  EXPECT_EQ(again.record.symbol_class, sym_class_variable);
}

TEST_F(Literals, DeclaredIdentifiersAreUsedUnchanged) {
  const int32_t y = var("y", 17);
  c_type_node* type = ctype_new_node(true);
  type->kind = ctype_float;
  ctype_set_for_symbol(y, type, true);
  const symbol_record before = *sym_fetch(y);
  const primary p = run("y", ns_ordinary, true);
  EXPECT_EQ(p.symbol, y);
  EXPECT_EQ(p.chain, type);
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(p.record.symbol_class, before.symbol_class);
  EXPECT_EQ(p.record.cflags, before.cflags);
  EXPECT_EQ(p.expr->type, 17);
  EXPECT_EQ(p.expr->shape, 2);

  // The parser's primary action stores the reference and the chain in the token.
  token_record* token = token_make(IDENTIFIER, "y");
  ctoken_make_primary(token, 0, 0);
  ASSERT_NE(token->exp.exp, nullptr);
  EXPECT_EQ(token->exp.exp->right_value(), y);
  // The token takes its own copy of the chain, so that changes to it stay in the expression.
  ASSERT_NE(token->exp.exp_type, nullptr);
  EXPECT_EQ(token->exp.exp_type->kind, type->kind);
  EXPECT_EQ(c_diagnostic_token(), token);
}

TEST_F(Literals, ImplicitVariables) {
  EXPECT_TRUE(cprimary_implicit_variable(cs("v"), flag_volatile));
  const int32_t v = bound("v");
  ASSERT_NE(v, 0);
  const symbol_record* r = sym_fetch(v);
  EXPECT_EQ(r->symbol_class, sym_class_variable);
  EXPECT_EQ(r->type, 14);
  EXPECT_EQ(r->shape, shape_scalar);
  EXPECT_NE(r->flags & flag_volatile, 0u);
  EXPECT_NE(r->cflags & cflag_tag_unnamed, 0u);
  const c_type_node* chain = ctype_of_symbol(v, false);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_int);
  EXPECT_FALSE(cprimary_implicit_variable(cs("v"), 0));
}

TEST_F(Literals, StringLengthsCountEachEscapeOnce) {
  struct row {
    const char* text;
    int32_t length;
  };
  const std::vector<row> rows = {
      {"\"a\\tb\\101\\x41\"", 5}, {"\"\"", 0},        {"\"abc\"", 3},        {"L\"ab\"", 2},
      {"\"\\\"\"", 1},            {"\"\\1234\"", 2},  {"\"\\x41g\"", 2},     {"\"\\x\"", 1},
      {"\"a\\\\\"", 2},           {"\"ab", 2},       // unterminated: to the end of the text
      {"abc", 0},                 {"L", 0},
      // A wide string counts a UTF-8 character once, as the host compiler stores it; a narrow
      // string counts its bytes.
      {"L\"\xc3\x84\"", 1},       {"L\"a\xe2\x82\xac" "b\"", 3}, {"\"\xc3\x84\"", 2},
  };
  for (const row& r : rows) EXPECT_EQ(cstring_text_length(cs(r.text)), r.length) << r.text;
}

TEST_F(Literals, StringLengthOfExpressions) {
  const primary ab = literal("\"ab\"");
  const primary cde = literal("\"c\\nd\"");
  EXPECT_EQ(cstring_expression_length(ab.expr), 2);
  EXPECT_EQ(cstring_expression_length(op(ab.expr, op_concat, cde.expr)), 5);
  EXPECT_EQ(cstring_expression_length(num(7)), 0);
  EXPECT_EQ(cstring_expression_length(nullptr), 0);
  EXPECT_EQ(cstring_expression_length(ref(var("plain", 14))), 0);

  // A long juxtaposition, nested to the left as the parser builds it, is walked without recursion.
  expression_node* chain = expr_make_symref(ab.symbol, op_ref_use);
  for (int32_t k = 1; k < 100000; ++k) chain = op(chain, op_concat, expr_make_symref(ab.symbol, op_ref_use));
  EXPECT_EQ(cstring_expression_length(chain), 200000);
}

}  // namespace
}  // namespace lor
