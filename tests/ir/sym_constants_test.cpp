// Constant symbols of literal texts: sharing, types, lengths and exact values; whole-number
// reading of numeric literals; values of typeless literals.
#include "ir/sym_constants.hpp"

#include <gtest/gtest.h>

#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

class Constants : public test::symtab_test {
 protected:
  // Returns the shared record for the text, so a second call with the same spelling hands back
  // what the first one made, whatever kind it asks for.
  static const symbol_record* constant(const char* text, int32_t kind) {
    int32_t n = 0;
    sym_constant(cs(text), kind, n, false);
    return sym_fetch(n);
  }
  // This flag tells how to read the value field: with it the field is the number, without it the
  // field keeps the literal's kind.
  static bool has_value(const symbol_record* r) { return (r->flags & flag_value_known) != 0; }
};

TEST_F(Constants, EqualTextsShareOneSymbolTypedByTheFirstCall) {
  const symbol_record* first = constant("10", literal_integer);
  const symbol_record* second = constant("10", literal_real);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->symbol_class, sym_class_constant);
  EXPECT_EQ(first->shape, shape_scalar);
  EXPECT_EQ(first->type, 14);
  EXPECT_TRUE(has_value(first));
  EXPECT_EQ(first->value, 10);
  EXPECT_EQ(name_of(first->number), "10");
  // Constants are bound in a name space of their own, under their literal text.
  EXPECT_EQ(bound("10", ns_constants), first->number);
  scope_enter(0);
  EXPECT_EQ(constant("10", literal_integer), first);  // shared across scopes
  const symbol_record* inner = constant("11", literal_integer);
  EXPECT_EQ(inner->level, 1);  // made in the current scope
}

TEST_F(Constants, KindsGiveTypesLengthsAndValues) {
  // Each text may appear only once, because a repeated one would return the earlier symbol with
  // the earlier type. In rows without a value, the last column repeats the kind. For kind 7 the
  // exponent letters choose the type: D in one part gives 21, Q gives 22, and none gives 20. A
  // doubled quote counts once only inside the same quote character, so the two ab''c rows have
  // lengths 4 and 5.
  struct {
    const char* text;
    int32_t kind, type, length;
    bool valued;
    int32_t value;
  } cases[] = {
      {"100000", 2, 14, 0, true, 100000},
      {"9999999999", 2, 15, 0, false, 2},  // too large for 32 bits: no value, kind kept
      {"1.5E1", 3, 17, 0, true, 15},
      {"2.5", 3, 17, 0, false, 3},
      {"1234567.0", 5, 18, 0, false, 5},
      {"123456.0", 6, 19, 0, true, 123456},
      {"(1.0,2.0D0)", 7, 21, 0, false, 7},
      {"(1.0,2.0)", 7, 20, 0, false, 7},
      {"(1.0Q0,2.0E0)", 7, 22, 0, false, 7},
      {"(3.,4.)", 8, 21, 0, false, 8},
      {"3Habc", 12, 5, 3, false, 12},
      {"2Rxy", 14, 5, 2, false, 14},
      {"'ab''c'H", 15, 5, 4, false, 15},
      {"Z'FF'", 25, 14, 1, true, 255},
      {"O'777'", 23, 14, 2, true, 511},
      {"'1F'X", 24, 14, 2, true, 31},
      {"$7fffffff", 23, 14, 3, true, 0x7fffffff},
      {"B'1011'", 27, 1, 1, false, 27},
      {"ptr", 28, 26, 0, false, 28},
      {"'ab''c'", 29, 4, 4, false, 29},
      {"\"ab''c\"", 29, 4, 5, false, 29},
      {"x", 1, 0, 0, false, 1},
  };
  for (const auto& c : cases) {
    const symbol_record* r = constant(c.text, c.kind);
    EXPECT_EQ(r->type, c.type) << c.text;
    EXPECT_EQ(r->length, c.length) << c.text;
    EXPECT_EQ(has_value(r), c.valued) << c.text;
    EXPECT_EQ(r->value, c.value) << c.text;
  }
  EXPECT_TRUE(sym_hollerith_seen());
}

TEST_F(Constants, LogicalConstantsTakeTheTargetsPatterns) {
  const symbol_record* t = constant(".TRUE.", literal_true);
  EXPECT_TRUE(has_value(t));
  EXPECT_EQ(t->value, 1);
  EXPECT_EQ(t->type, 14);  // model 0: the default integer type
  // The form is global state read when a constant is made, so it must be set before the call.
  switch_block.false_value_form = 1;
  const symbol_record* f = constant(".FALSE.", literal_false);
  EXPECT_EQ(f->value, 0);
  EXPECT_EQ(f->type, 9);
  switch_block.true_value_form = 5;  // no pattern: nothing is stored
  // Spelled .T. because .TRUE. already has a symbol with a value, and asking for it again would
  // return that one.
  const symbol_record* none = constant(".T.", literal_true);
  EXPECT_FALSE(has_value(none));
  EXPECT_EQ(none->type, 0);
}

TEST_F(Constants, WholeNumbersOfNumericLiterals) {
  // The letter column is the exponent letter as written, reported even when the conversion fails.
  // The exponent shifts the decimal point: 150E-1 is 15, while 15d-1 would be 1.5 and is refused.
  // Seven whole digits are refused as well, so 1.0e+05 passes and 1.0e+06 does not.
  struct {
    const char* text;
    bool ok;
    int32_t value;
    char letter;
  } cases[] = {
      {"0.0", true, 0, ' '},         {"000", true, 0, ' '},          {"-42", true, -42, ' '},
      {"+7.", true, 7, ' '},         {"1.5E1", true, 15, 'E'},       {"15d-1", false, 0, 'd'},
      {"150E-1", true, 15, 'E'},     {"1.0e+05", true, 100000, 'e'}, {"1.0e+06", false, 0, 'e'},
      {"1.0E7", false, 0, 'E'},      {"2.5", false, 0, ' '},         {"0.05", false, 0, ' '},
      {"1_000", false, 0, ' '},      {"1.2.3", false, 0, ' '},       {"+-1", false, 0, ' '},
      {"1-", false, 0, ' '},         {".", false, 0, ' '},           {"", false, 0, ' '},
      {"1E", false, 0, 'E'},         {"1E+-2", false, 0, 'E'},       {"1E0", true, 1, 'E'},
      {"999999", true, 999999, ' '}, {"0001.000", true, 1, ' '},     {"1E99999999999", false, 0, 'E'},
  };
  for (const auto& c : cases) {
    // Both outputs start with values that appear in no row, so a call that leaves the letter unset
    // fails its check, and an unset ok shows up in the rows that expect failure.
    std::uint8_t ok = 9;
    char letter = '?';
    EXPECT_EQ(literal_text_to_int(cs(c.text), ok, letter), c.value) << c.text;
    EXPECT_EQ(ok != 0, c.ok) << c.text;
    EXPECT_EQ(letter, c.letter) << c.text;
  }
  std::uint8_t ok = 0;
  // The second argument is the number of digit positions to read. The largest 32-bit value passes,
  // and one more gives 0 with ok cleared.
  EXPECT_EQ(literal_digits_to_int(cs("2147483647"), 10, ok), 2147483647);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(literal_digits_to_int(cs("2147483648"), 10, ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(literal_digits_to_int(cs("12"), 4, ok), 1200);  // missing positions count as zeros
  // Only one position is read, so the x is not reached; with two positions it makes the whole
  // conversion fail.
  EXPECT_EQ(literal_digits_to_int(cs("3x"), 1, ok), 3);
  EXPECT_EQ(literal_digits_to_int(cs("3x"), 2, ok), 0);
  EXPECT_EQ(ok, 0);
}

TEST_F(Constants, ExponentLettersAndLengths) {
  EXPECT_EQ(literal_exponent_letter(cs("1.0d0")), 'd');
  EXPECT_EQ(literal_exponent_letter(cs(".5Q2")), 'Q');
  EXPECT_EQ(literal_exponent_letter(cs("-x1")), ' ');
  EXPECT_EQ(literal_exponent_letter(cs("12")), ' ');
  // A doubled quote inside the text counts as one character: a, b, the quote and c.
  EXPECT_EQ(literal_quoted_length(cs("'ab''c'")), 4);
  EXPECT_EQ(literal_quoted_length(cs("\"ab\"\"\"")), 3);
  EXPECT_EQ(literal_quoted_length(cs("ab'")), 3);
  EXPECT_EQ(literal_quoted_length(cs("'")), 1);
  EXPECT_EQ(literal_hollerith_length(cs("99999999999Hab"), 12), 2);  // the count overflows
  // The count written in front wins over the two characters that follow it.
  EXPECT_EQ(literal_hollerith_length(cs("5Lxy"), 13), 5);
  // Bytes are rounded up from the bits in use. O'777' needs 9 bits and so 2 bytes, while O'177'
  // needs only 7, because the leading 1 takes a single bit.
  struct {
    const char* text;
    int32_t kind, bytes;
  } typeless[] = {{"O'777'", 18, 2}, {"O'177'", 18, 1}, {"X'ABC'", 19, 2}, {"'17'O", 20, 1},
                  {"ABCDE", 22, 3},  {"O777", 23, 2},   {"O'37", 24, 1},   {"777", 26, 1},
                  {"B'10101010101'", 27, 2}, {"x", 5, 0}};
  for (const auto& t : typeless) EXPECT_EQ(literal_typeless_length(cs(t.text), t.kind), t.bytes) << t.text;
  char buffer[4];
  int32_t length = 0;
  // False reports that the text was cut. The buffer holds exactly four characters with no
  // terminator, which is why the string is built with the length.
  EXPECT_FALSE(literal_copy_text(cs("abcdef"), 6, 29, buffer, sizeof buffer, length));
  EXPECT_EQ(std::string(buffer, length), "abcd");
}

TEST_F(Constants, BadTypelessDigitsAreReportedAndLeaveNoValue) {
  // G is no hexadecimal digit and 8 no octal one. The symbol is still made, but each literal
  // stores one message and gets no value.
  const symbol_record* hex = constant("Z'FG'", 25);
  EXPECT_FALSE(has_value(hex));
  const symbol_record* octal = constant("O'78'", 23);
  EXPECT_FALSE(has_value(octal));
  ASSERT_EQ(notation_stored_count(), 2);
  EXPECT_EQ(notation_stored(1)->message_class, 1);
  EXPECT_EQ(notation_stored(1)->identifier, 11);
  EXPECT_EQ(notation_stored(2)->identifier, 9);
  int32_t value = 0;
  // Nine hexadecimal digits need 33 bits.
  EXPECT_TRUE(literal_hex_digits_value(cs("100000000"), value));  // overflow, without a message
  EXPECT_EQ(notation_stored_count(), 2);
  EXPECT_FALSE(literal_hex_digits_value(cs(""), value));
  EXPECT_EQ(value, 0);
}

TEST_F(Constants, AnUnknownExponentInAComplexLiteralIsAnInternalError) {
  // The callback starts its own symbol table, so the literal does not depend on what the fixture
  // has set up.
  test::expect_internal_error("Unknown exponent", [] {
    test::start_symbol_table();
    int32_t n = 0;
    sym_constant(cs("(1.0S0,2.0)"), literal_complex, n, false);
  });
}

}  // namespace
}  // namespace lor
