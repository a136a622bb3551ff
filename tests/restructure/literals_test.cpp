// Typeless literals: based forms and character forms read into typed constants, and the quote
// doubling helpers.
#include "restructure/literals.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/rtlib.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Reads typeless literals in many spellings into 4-byte constants and compares the stored bits,
// then checks the helpers that double and undouble quotes. Each spelling is entered as a symbol by
// literal_symbol(), and the readers get that symbol's number, not the text. The fixture sets up
// messages, the IR and the literals module before the first symbol is made.
constexpr int32_t literals_int_type = 14;  // 4 bytes

int32_t literal_symbol(const std::string& text) {
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(text.c_str()), n, r, 0, ns_ordinary);
  return n;
}

class literals_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    literals_module_init();
  }
};

struct based_case {
  const char* text;
  bool accepted;
  std::uint64_t value;
};

// The base letter may stand before or after the quoted digits, in either case and with either
// quote. Refused are an unknown letter, missing or unmatched quotes, an empty digit string and a
// digit too large for the base, as the 2 in B'12'.
const based_case based_cases[] = {
    {"B'1010'", true, 10},  {"'1010'B", true, 10},   {"b\"101\"", true, 5},  {"Z'ff'", true, 255},
    {"'FF'X", true, 255},   {"O'17'", true, 15},     {"'17'o", true, 15},    {"x'7fffffff'", true, 0x7fffffff},
    {"'777'Q", false, 0},   {"'B", false, 0},        {"''B", false, 0},      {"B'", false, 0},
    {"16#FF#", false, 0},   {"$FF", false, 0},       {"1010b", false, 0},    {"B'12'", false, 0},
    {"'ab\"X", false, 0},   {"B", false, 0},
};

TEST_F(literals_test, BasedFormsGiveTheirValueOrFalse) {
  for (const based_case& c : based_cases) {
    SCOPED_TRACE(c.text);
    typed_constant buffer;
    // The buffer starts with a nonzero pattern, so that a refused literal that stored anything,
    // even zero, would be noticed.
    tc_store_bits(buffer, 0, 8, 0x5555555555555555ull);
    const typed_constant before = buffer;
    const bool got = literal_based_value(buffer, literal_symbol(c.text), literals_int_type);
    EXPECT_EQ(got, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(tc_load_bits(buffer, 0, 4), c.value);
    } else {
      // All 8 bytes are compared here, beyond the 4 of the type, since a refusal must leave the
      // whole buffer as it was.
      EXPECT_EQ(tc_load_bits(buffer, 0, 8), tc_load_bits(before, 0, 8));
    }
  }
}

struct char_case {
  const char* text;
  bool accepted;
  std::uint32_t word;  // word 0 of the value
};

// Four characters fill word 0 from its most significant byte down.
const char_case char_cases[] = {
    {"'ab'", true, 0x61622020},     {"\"ab\"", true, 0x61622020}, {"'a''b'", true, 0x61276220},
    {"'ab'H", true, 0x61622020},    {"'ab'L", true, 0x61620000},  {"2Hab", true, 0x61622020},
    {"3Labc", true, 0x61626300},    {"'ab'R", true, 0x6162},      {"'ab'Q", false, 0},
    {"12", false, 0},               {"'", false, 0},
};

// Without a letter or with H the rest is filled with blanks, so 'ab' gives 61 62 20 20. L fills
// with zero bytes, giving 61 62 00 00, and R moves the characters to the low end, giving 00 00 61
// 62. A doubled quote counts as one character, the 27 in the third case.
TEST_F(literals_test, CharacterFormsFillTheWidthByTheirLetter) {
  for (const char_case& c : char_cases) {
    SCOPED_TRACE(c.text);
    typed_constant buffer;
    const bool got = literal_character_value(buffer, literal_symbol(c.text), literals_int_type);
    EXPECT_EQ(got, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(tc_load_bits(buffer, 0, 4), c.word);
    }
  }
}

TEST_F(literals_test, TheRFormSwitchRefusesRForms) {
  switch_block.r_form_literals_off = 1;
  typed_constant buffer;
  EXPECT_FALSE(literal_character_value(buffer, literal_symbol("'ab'R"), literals_int_type));
  EXPECT_TRUE(literal_character_value(buffer, literal_symbol("'ab'H"), literals_int_type));
  // The switch is a global and the fixture does not restore it. The checks above are EXPECTs, so
  // this line is reached even when one fails.
  switch_block.r_form_literals_off = 0;
}

TEST_F(literals_test, QuotesAreDoubledAndUndoubled) {
  const std::string text = "a'b''c";
  // The text has 6 characters, 3 of them quotes, and each quote adds one: 6 + 3 = 9.
  EXPECT_EQ(literal_doubled_length(text.data(), 6, '\''), 9);
  std::string doubled(12, '.');
  // The result goes in from offset 2. The dots left on both sides show that exactly 9 characters
  // were written.
  literal_double_char(text.data(), 6, doubled.data(), 2, '\'');
  EXPECT_EQ(doubled, "..a''b''''c.");
  std::string back = doubled.substr(2, 9);
  int32_t length = 9;
  // The length is passed by reference and shrinks from 9 to 6; what lies behind it in the string
  // no longer counts.
  literal_undouble_char(back.data(), length, '\'');
  EXPECT_EQ(back.substr(0, static_cast<std::size_t>(length)), text);
  std::string odd = "x'";
  length = 2;
  literal_undouble_char(odd.data(), length, '\'');
  // A single quote at the end has no partner to merge with, so it stays and so does the length.
  EXPECT_EQ(length, 2);
}

}  // namespace
}  // namespace lor::test
