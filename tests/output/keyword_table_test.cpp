/*
 * Checks the table that gives each operator code its printed text, prefix flag, precedence and
 * spacing flag. The fixture resets and rebuilds the table before each test, so rows overwritten by
 * one test do not reach the next. Lookups go through print_keyword_table for a whole row and
 * print_keyword_text for the text alone, and a code without a row reads as an empty, undefined
 * one.
 */
#include "output/keyword_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/operator_tables.hpp"

namespace lor::test {
namespace {

// Copies by the counted length, so the blanks that fill up the 12-character field are not part of
// the result.
std::string printed(int32_t code) {
  const counted_string t = print_keyword_text(code);
  return std::string(t.addr, static_cast<std::size_t>(t.length()));
}

class KeywordTable : public ::testing::Test {
 protected:
  void SetUp() override {
    keyword_table_module_reset();
    print_keyword_table_init();
  }
};

TEST_F(KeywordTable, HoldsTheStatedRowCounts) {
  EXPECT_TRUE(print_keyword_table_initialised());
  EXPECT_EQ(print_keyword_rows, 267);
  int defined = 0;
  int keywords = 0;
  for (int32_t code = 0; code < print_keyword_rows; ++code) {
    const print_keyword_row& r = print_keyword_table(code);
    if (r.defined != 0) ++defined;
    // Precedence 0 separates keywords such as "UNIT=" from the unary operators, which are prefix
    // rows too but have precedence 90.
    if (r.defined != 0 && r.prefix == 1 && r.precedence == 0) ++keywords;
    EXPECT_LE(r.printed_length, 12) << code;
    if (r.defined != 0) {
      EXPECT_GT(r.printed_length, 0) << code;
    }
  }
  EXPECT_EQ(defined, 109);
  EXPECT_EQ(keywords, 71);
}

struct row_case {
  int32_t code;
  const char* text;
  int prefix;
  int precedence;
  int spaced;
};

TEST_F(KeywordTable, OperatorRows) {
  const row_case cases[] = {
      {op_unary_plus, "+", 1, 90, 0}, {op_add, "+", 0, 70, 1}, {op_negate, "-", 1, 90, 0},
      {op_subtract, "-", 0, 70, 1}, {op_deref, "*", 1, 90, 0}, {op_multiply, "*", 0, 80, 1},
      {op_cast, " cast ", 1, 90, 0}, {op_concat, " ", 0, 95, 0}, {op_subscript, ",", 0, 0, 0},
      {op_list, ", ", 0, 0, 0}, {op_decl_list, ", ", 0, 0, 0}, {op_or, " || ", 0, 20, 0},
      {op_bit_or, " | ", 0, 35, 0}, {op_and, " && ", 0, 30, 0}, {op_mod, "%", 0, 80, 1}, {op_member, ".", 0, 95, 0},
      {op_interval, "..", 0, 95, 0}, {op_pointer_assign, " => ", 0, 0, 0}, {op_pointer_assign2, " => ", 0, 0, 0},
      {op_use_only, " ONLY : ", 0, 0, 0}, {op_io_define_file, "DEFINE FILE", 0, 0, 0}, {op_io_u, " U", 0, 0, 0},
      {op_assign, " = ", 0, 0, 0}, {op_le, " <= ", 0, 55, 0}, {op_io_unit, "UNIT=", 1, 0, 0},
      {op_io_fmt, "FMT=", 1, 0, 0}, {op_io_readonly, "READONLY", 1, 0, 0},
  };
  for (const row_case& c : cases) {
    const print_keyword_row& r = print_keyword_table(c.code);
    EXPECT_EQ(printed(c.code), c.text) << c.code;
    EXPECT_EQ(r.prefix, c.prefix) << c.code;
    EXPECT_EQ(r.precedence, c.precedence) << c.code;
    EXPECT_EQ(r.spaced, c.spaced) << c.code;
    EXPECT_EQ(r.defined, 1) << c.code;
  }
}

TEST_F(KeywordTable, LongestKeywordsFillTheField) {
  for (int32_t code :
       {op_io_buffercount, op_io_defaultfile, op_io_initialsize, op_io_nospanblocks, op_io_unformatted}) {
    EXPECT_EQ(print_keyword_table(code).printed_length, 12) << code;
    // At full length there is no padding, so the raw field and the counted text must be the same
    // 12 characters.
    EXPECT_EQ(std::string(print_keyword_table(code).text, 12), printed(code));
  }
  EXPECT_EQ(printed(op_io_nospanblocks), "NOSPANBLOCKS");
}

TEST_F(KeywordTable, UndefinedRowsReadEmpty) {
  // Mixes codes inside the table that have no text with codes outside it, negative or too large.
  // Both kinds must give the same blank row, so callers need no range check before a lookup.
  const int32_t codes[] = {op_none, op_power, op_add2, op_and2, op_string_constant, -1, operator_code_count, 1000};
  for (int32_t code : codes) {
    const print_keyword_row& r = print_keyword_table(code);
    EXPECT_EQ(r.defined, 0) << code;
    EXPECT_EQ(r.printed_length, 0) << code;
    EXPECT_EQ(r.precedence, 0) << code;
    EXPECT_EQ(r.prefix, 0) << code;
    EXPECT_EQ(std::string(r.text, 12), std::string(12, ' ')) << code;
  }
}

TEST_F(KeywordTable, SetCutsOrPadsTheText) {
  // Sixteen characters are cut to the 12 that fit. With 0 as the third argument the printed length
  // follows the text; with 1, as below, it is one character while the field still holds the whole
  // text.
  print_keyword_set(op_power, cs("ABCDEFGHIJKLMNOP"), 0, 1, 7, 1);
  EXPECT_EQ(std::string(print_keyword_table(op_power).text, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(print_keyword_table(op_power).printed_length, 12);
  print_keyword_set(op_add2, cs(", "), 1, 0, 0, 0);  // only the first character printed
  EXPECT_EQ(printed(op_add2), ",");
  EXPECT_EQ(std::string(print_keyword_table(op_add2).text, 12), ",           ");
  print_keyword_set(300, cs("x"), 0, 0, 0, 0);  // outside the table: ignored
  EXPECT_EQ(print_keyword_table(300).defined, 0);
}

TEST_F(KeywordTable, ResetForgetsTheTable) {
  keyword_table_module_reset();
  EXPECT_FALSE(print_keyword_table_initialised());
  // A lookup after the reset is still allowed and finds no row, even for a code the built table
  // defines.
  EXPECT_EQ(print_keyword_table(op_add).defined, 0);
}

}  // namespace
}  // namespace lor::test
