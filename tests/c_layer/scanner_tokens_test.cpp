// The scanner's tokens: longest match and rule order, the strict-ANSI rejections, keywords under
// their switches, identifiers ('$', typedef names), positions, and malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/scanner_test_support.hpp"

namespace lor {
namespace {

using test::scanned;

// One row of the table below. The row's switches are set by calling setup after the clean start
// and before the scan. Only token codes and texts are compared with expected, because operator==
// for scanned ignores line and column.
struct token_case {
  const char* input;
  void (*setup)();
  std::vector<scanned> expected;
};

// Leaves the switches as scanner_start_clean has just reset them, so a row with this setup tests
// the default switch block.
void defaults() {}
// Changes ansi_mode alone; the keyword switches keep their defaults, so a strict row differs from
// a defaults row only in this switch.
void strict() { switch_block.ansi_mode = 1; }
// Moves the seven switches together, so the same input line can be scanned once with all of them
// on and once with all of them off. The values last until the next switch_block_reset, which
// scanner_start_clean calls.
void set_keyword_switches(std::uint8_t on) {
  switch_block.keyword_const = on;
  switch_block.keyword_volatile = on;
  switch_block.keyword_signed = on;
  switch_block.sized_int_keywords = on;
  switch_block.keyword_asm = on;
  switch_block.keyword_restrict = on;
  switch_block.vax_extensions = on;
}
void all_keywords_off() { set_keyword_switches(0); }
void all_keywords_on() { set_keyword_switches(1); }

// Adds nothing to the fixture. SetUp gives one clean start per test, so the tests that loop over a
// table must call scanner_start_clean again for each row.
class ScannerTokens : public test::scanner_fixture {};

// Runs each row through a real file and the parser's entry. A rejected form shows up as a split:
// under strict ANSI "1e+" falls back to the constant "1", and scanning resumes at "e", giving an
// identifier and then '+'. Tokens that carry no text, such as operators, are expected with an
// empty string.
TEST_F(ScannerTokens, LongestMatchRuleOrderAndRejection) {
  const std::vector<token_case> cases = {
      // Malformed hexadecimal and exponent forms: one constant, or a shorter match under strict ANSI.
      {"0x", defaults, {{CONSTANT, "0x"}}},
      {"0x", strict, {{CONSTANT, "0"}, {IDENTIFIER, "x"}}},
      {"1e+", defaults, {{CONSTANT, "1e+"}}},
      {"1e+", strict, {{CONSTANT, "1"}, {IDENTIFIER, "e"}, {'+', ""}}},
      {"1.5e+", strict, {{CONSTANT, "1.5"}, {IDENTIFIER, "e"}, {'+', ""}}},
      {".5E", strict, {{CONSTANT, ".5"}, {IDENTIFIER, "E"}}},
      {"0x1fUL 1e5 1.e5 .5e-3f 3. 2e+4L 0xAbCl",
       strict,
       {{CONSTANT, "0x1fUL"},
        {CONSTANT, "1e5"},
        {CONSTANT, "1.e5"},
        {CONSTANT, ".5e-3f"},
        {CONSTANT, "3."},
        {CONSTANT, "2e+4L"},
        {CONSTANT, "0xAbCl"}}},
      // Integer suffixes: u l*, l+ u?, or l u l.
      {"09", defaults, {{CONSTANT, "09"}}},
      {"0ulu", defaults, {{CONSTANT, "0ul"}, {IDENTIFIER, "u"}}},
      {"1lul", defaults, {{CONSTANT, "1lul"}}},
      {"1lull", defaults, {{CONSTANT, "1lul"}, {IDENTIFIER, "l"}}},
      {"7LLU 5Ull", defaults, {{CONSTANT, "7LLU"}, {CONSTANT, "5Ull"}}},
      {"1.fl", defaults, {{CONSTANT, "1.f"}, {IDENTIFIER, "l"}}},
      {"1f", defaults, {{CONSTANT, "1"}, {IDENTIFIER, "f"}}},
      // Wide literals; a lower-case l is an identifier.
      {"L'a' L\"x\" l'a'",
       defaults,
       {{CONSTANT, "L'a'"}, {STRING_LITERAL, "L\"x\""}, {IDENTIFIER, "l"}, {CONSTANT, "'a'"}}},
      {"'\\'' \"a\\\"b\" L", defaults, {{CONSTANT, "'\\''"}, {STRING_LITERAL, "\"a\\\"b\""}, {IDENTIFIER, "L"}}},
      // Operators by longest match.
      {"a>>=b->c...d",
       defaults,
       {{IDENTIFIER, "a"},
        {RIGHT_ASSIGN, ""},
        {IDENTIFIER, "b"},
        {PTR_OP, ""},
        {IDENTIFIER, "c"},
        {ELIPSIS, ""},
        {IDENTIFIER, "d"}}},
      {"x+++y..z",
       defaults,
       {{IDENTIFIER, "x"}, {INC_OP, ""}, {'+', ""}, {IDENTIFIER, "y"}, {'.', ""}, {'.', ""}, {IDENTIFIER, "z"}}},
      {"<<= != ^= || ? ~ % ; { } [ ] :",
       defaults,
       {{LEFT_ASSIGN, ""},
        {NE_OP, ""},
        {XOR_ASSIGN, ""},
        {OR_OP, ""},
        {'?', ""},
        {'~', ""},
        {'%', ""},
        {';', ""},
        {'{', ""},
        {'}', ""},
        {'[', ""},
        {']', ""},
        {':', ""}}},
      // Keywords under their switches; only the listed spellings are keywords.
      {"int const volatile signed __int64 asm restrict globaldef main_program",
       all_keywords_on,
       {{INT, ""},
        {CONST, ""},
        {VOLATILE, ""},
        {SIGNED, ""},
        {LONGLONG, ""},
        {ASM, "asm"},
        {RESTRICT, ""},
        {GLOBALDEF, ""},
        {MAINPROGRAM, ""}}},
      {"int const volatile signed __int64 asm restrict globaldef main_program",
       all_keywords_off,
       {{INT, ""},
        {IDENTIFIER, "const"},
        {IDENTIFIER, "volatile"},
        {IDENTIFIER, "signed"},
        {IDENTIFIER, "__int64"},
        {IDENTIFIER, "asm"},
        {IDENTIFIER, "restrict"},
        {IDENTIFIER, "globaldef"},
        {IDENTIFIER, "main_program"}}},
      {"ELSE __asm inline offsetof _Offsetof _setjmp longjmp __alignof__ __builtin_alignof pragma $pragma",
       defaults,
       {{IDENTIFIER, "ELSE"},
        {IDENTIFIER, "__asm"},
        {IDENTIFIER, "inline"},
        {IDENTIFIER, "offsetof"},
        {OFFSETOF, ""},
        {SETJMP, "_setjmp"},
        {LONGJMP, "longjmp"},
        {TYPE_ARG_FUNC, "__alignof__"},
        {__BUILTIN_ALIGNOF, ""},
        {IDENTIFIER, "pragma"},
        {IDENTIFIER, "$pragma"}}},
  };
  for (const token_case& c : cases) {
    // Must come before setup: it resets the switch block and would wipe out the switches the row
    // has just set.
    test::scanner_start_clean();
    c.setup();
    EXPECT_EQ(scan(c.input), c.expected) << "input: " << c.input;
    // Holds what the scan above captured, so it has to be read after it. Falling back to a shorter
    // match or to an identifier is expected to write no diagnostic.
    EXPECT_EQ(errors(), "") << "input: " << c.input;
  }
}

// On this host the sized integer keywords are off by default, so long long is spelled as itself
// and "__int64" is an ordinary name; the switch makes the three spellings type keywords, except
// inside a '#' line.
TEST_F(ScannerTokens, SizedIntegerKeywordsAreOffByDefault) {
  EXPECT_EQ(switch_block.sized_int_keywords, 0);
  // Makes the switch differ from its default first; otherwise the check after the reset would pass
  // even if the reset left the field alone.
  switch_block.sized_int_keywords = 1;
  switch_block_reset();
  EXPECT_EQ(switch_block.sized_int_keywords, 0);

  // "__int8" and "__int64x" are near misses that stay identifiers under both settings, and "long
  // long" gives two LONG tokens under both, so only the first three words react to the switch.
  const char* input = "__int16 __int32 __int64 long long __int8 __int64x\n#pragma __int64\n";
  struct keyword_case {
    std::uint8_t on;
    std::vector<scanned> expected;
  };
  // Expected for the second input line whatever the switch says, so it is kept apart from the
  // table and appended to each row's tokens.
  const std::vector<scanned> in_hash_line = {{SHARP, ""}, {PRAGMA, ""}, {IDENTIFIER, "__int64"}, {END_DIRECTIVE, ""}};
  const keyword_case cases[] = {
      {0,
       {{IDENTIFIER, "__int16"}, {IDENTIFIER, "__int32"}, {IDENTIFIER, "__int64"}, {LONG, ""}, {LONG, ""},
        {IDENTIFIER, "__int8"}, {IDENTIFIER, "__int64x"}}},
      {1,
       {{SHORT, ""}, {LONG, ""}, {LONGLONG, ""}, {LONG, ""}, {LONG, ""}, {IDENTIFIER, "__int8"},
        {IDENTIFIER, "__int64x"}}},
  };
  for (const keyword_case& c : cases) {
    test::scanner_start_clean();
    // Set after the clean start, which would otherwise put the default back.
    switch_block.sized_int_keywords = c.on;
    std::vector<scanned> expected = c.expected;
    expected.insert(expected.end(), in_hash_line.begin(), in_hash_line.end());
    EXPECT_EQ(scan(input), expected) << "switch " << int{c.on};
    EXPECT_EQ(errors(), "");
  }
}

TEST_F(ScannerTokens, DollarInIdentifiers) {
  const std::string heading = "line 1: file x.c: ";
  const std::string text = "the character \"$\" is not allowed in identifier names.\n";
  struct dollar_case {
    std::uint8_t ansi, dollar;
    std::string expected;
  };
  // With the dollar switch off the message is an error whatever ansi_mode is; with it on, only
  // ansi_mode draws a message, and that is a warning. In all four rows the names still arrive as
  // identifiers.
  const std::vector<dollar_case> cases = {
      {0, 1, ""},
      {1, 1, "Warning: " + heading + text},
      {0, 0, "Error: " + heading + text},
      {1, 0, "Error: " + heading + text},
  };
  for (const dollar_case& c : cases) {
    test::scanner_start_clean();
    switch_block.ansi_mode = c.ansi;
    switch_block.dollar_in_identifiers = c.dollar;
    EXPECT_EQ(scan("# 1 \"x.c\"\n$x a$"), (std::vector<scanned>{{IDENTIFIER, "$x"}, {IDENTIFIER, "a$"}}));
    // Both names give the same message on the same line: it is written and counted once.
    EXPECT_EQ(errors(), c.expected);
    EXPECT_EQ(c_error_count(), c.dollar == 0 ? 1 : 0);
    // Errors and warnings are counted apart: the row {1, 1} must give one warning and no error,
    // the row {1, 0} one error and no warning.
    EXPECT_EQ(c_warning_count(), c.dollar == 1 && c.ansi == 1 ? 1 : 0);
  }
}

// Typedef names: symbols 7 ("T") and 9 ("size_t").
bool test_typedefs(counted_string name, cscan_typedef_info& info) {
  // The name comes as an address and a length, so the copy is bounded by that length and does not
  // look for a terminating NUL.
  const std::string n(name.addr, static_cast<std::size_t>(name.length()));
  // Any other name, such as the "x" in the test below, is declined before info is touched.
  if (n != "T" && n != "size_t") return false;
  info.symbol = n == "T" ? 7 : 9;
  info.attributes_a = 0x200000;
  info.attributes_b = 0x1;
  // Sets bits 0x104 besides 0x40, 0x144 in all. The test below expects only 0x40 in the token's
  // specifier_c, which shows that the other bits do not reach the token.
  info.attributes_c = 0x104 | 0x40;
  return true;
}

TEST_F(ScannerTokens, TypedefNamesWhileRecognitionIsOn) {
  cscan_set_typedef_lookup(test_typedefs);
  // Opened without scanning, because the test has to look at the recognition flag and change it
  // between single tokens.
  open("T T x\nsize_t\n#pragma T\n");
  EXPECT_EQ(cscan_next_token(), TYPE_NAME);
  const token_record* t = cscan_current_token();
  EXPECT_STREQ(t->text, "T");
  EXPECT_EQ(t->symbol, 7);
  EXPECT_EQ(t->extra().specifier_a, 0x200000);
  EXPECT_EQ(t->extra().specifier_b, 0x1);
  EXPECT_EQ(t->extra().specifier_c, 0x40);
  // Returning a TYPE_NAME has switched recognition off, so the second "T" of the line is an
  // ordinary identifier with symbol 0.
  EXPECT_EQ(cscan_typedef_name_recognition(), 0);
  // Recognition stays off until the parser's declaration actions turn it on again.
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  EXPECT_EQ(cscan_current_token()->symbol, 0);
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  cscan_set_typedef_name_recognition(1);
  EXPECT_EQ(cscan_next_token(), TYPE_NAME);
  EXPECT_EQ(cscan_current_token()->symbol, 9);
  // Inside a '#' line there is no typedef test.
  cscan_set_typedef_name_recognition(1);
  const std::vector<scanned> line = test::scan_all();
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[2], (scanned{IDENTIFIER, "T"}));
  // Still on: a "T" that is not tested as a typedef name does not use up the flag either.
  EXPECT_EQ(cscan_typedef_name_recognition(), 1);
}

TEST_F(ScannerTokens, LinesAndColumnsCountTabsAndCommentBodies) {
  const std::vector<scanned> tokens = scan("ab\tc\n    \td\n\te /* x\n */ f\r g");
  // Guards the loop below, which indexes expected by token number.
  ASSERT_EQ(tokens.size(), 6u);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 1},
                                                             {1, 9},
                                                             {2, 9},
                                                             {3, 9},
                                                             // the opening "/*" counts no column
                                                             {4, 5},
                                                             {4, 8}};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].line, expected[i].first) << tokens[i];
    EXPECT_EQ(tokens[i].column, expected[i].second) << tokens[i];
  }
  EXPECT_EQ(errors(), "");
}

TEST_F(ScannerTokens, MalformedInputIsReportedAndSkipped) {
  struct bad_case {
    const char* input;
    std::vector<scanned> expected;
    std::string errors;  // with @ for the file's path
  };
  const std::vector<bad_case> cases = {
      // The first quote starts no literal; the second is an unterminated character constant.
      {"''\nx",
       {{CONSTANT, "'"}, {IDENTIFIER, "x"}},
       "Error: line 1, column 1, file @:  syntax error.\n"
       "Error: line 1: file   : Newline encountered in character constant.\n"},
      {"s = \"abc\nx",
       {{IDENTIFIER, "s"}, {'=', ""}, {STRING_LITERAL, "\"abc"}, {IDENTIFIER, "x"}},
       "Error: line 1: file   : Newline encountered in string literal.\n"},
      // A quote that the input ends after: the text after it is scanned as tokens.
      {"\"ab", {{IDENTIFIER, "ab"}}, "Error: line 1, column 1, file @:  syntax error.\n"},
      {"a# @`\\b",
       {{IDENTIFIER, "a"}, {IDENTIFIER, "b"}},
       "Error: line 1, column 2, file @:  syntax error.\n"
       "Error: line 1, column 4, file @:  syntax error.\n"
       "Error: line 1, column 5, file @:  syntax error.\n"
       "Error: line 1, column 6, file @:  syntax error.\n"},
      // Comments: "**/" closes; an unfinished one is reported once at the end of the input.
      {"a/**/b /* x ** y **/ c", {{IDENTIFIER, "a"}, {IDENTIFIER, "b"}, {IDENTIFIER, "c"}}, ""},
      {"x /* a\n", {{IDENTIFIER, "x"}}, "Error: line 2, column 0, file @:  syntax error.\n"},
  };
  for (const bad_case& c : cases) {
    test::scanner_start_clean();
    // Goes before the substitution below, since path() is set only when the scan opens its file.
    EXPECT_EQ(scan(c.input), c.expected) << c.input;
    std::string expected_errors;
    for (char ch : c.errors) {
      // Only the expected messages are expanded; an '@' in the input is scanned as it stands.
      if (ch == '@')
        expected_errors += path();
      else
        expected_errors += ch;
    }
    EXPECT_EQ(errors(), expected_errors) << c.input;
  }
}

TEST_F(ScannerTokens, NulAndHighCharactersAreUnrecognizable) {
  // The explicit length of 6 keeps the NUL, at which a plain C string would end. The blank after
  // \x80 also ends the hexadecimal escape, which would otherwise take in the "c".
  EXPECT_EQ(scan(std::string("a\0b\x80 c", 6)),
            (std::vector<scanned>{{IDENTIFIER, "a"}, {IDENTIFIER, "b"}, {IDENTIFIER, "c"}}));
  const std::string one = "Error: line 1, column 2, file " + path() + ":  syntax error.\n";
  const std::string two = "Error: line 1, column 4, file " + path() + ":  syntax error.\n";
  EXPECT_EQ(errors(), one + two);
  // The two messages differ in their column, so both are written and counted, unlike the repeated
  // '$' message above.
  EXPECT_EQ(c_error_count(), 2);
}

}  // namespace
}  // namespace lor
