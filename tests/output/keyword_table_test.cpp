#include "output/keyword_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lor::test {
namespace {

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
      {8, "+", 1, 90, 0},      {11, "+", 0, 70, 1},    {9, "-", 1, 90, 0},       {12, "-", 0, 70, 1},
      {44, "*", 1, 90, 0},     {13, "*", 0, 80, 1},    {10, " cast ", 1, 90, 0}, {16, " ", 0, 95, 0},
      {54, ",", 0, 0, 0},      {72, ", ", 0, 0, 0},    {253, ", ", 0, 0, 0},     {27, " || ", 0, 20, 0},
      {38, " | ", 0, 35, 0},   {25, " && ", 0, 30, 0}, {36, "%", 0, 80, 1},      {43, ".", 0, 95, 0},
      {264, "..", 0, 95, 0},   {255, " => ", 0, 0, 0}, {257, " => ", 0, 0, 0},   {258, " ONLY : ", 0, 0, 0},
      {144, "DEFINE FILE", 0, 0, 0}, {145, " U", 0, 0, 0}, {184, " = ", 0, 0, 0}, {19, " <= ", 0, 55, 0},
      {140, "UNIT=", 1, 0, 0}, {102, "FMT=", 1, 0, 0}, {129, "READONLY", 1, 0, 0},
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
  for (int32_t code : {87, 93, 105, 124, 139}) {
    EXPECT_EQ(print_keyword_table(code).printed_length, 12) << code;
    EXPECT_EQ(std::string(print_keyword_table(code).text, 12), printed(code));
  }
  EXPECT_EQ(printed(124), "NOSPANBLOCKS");
}

TEST_F(KeywordTable, UndefinedRowsReadEmpty) {
  for (int32_t code : {0, 15, 17, 26, 266, -1, 267, 1000}) {
    const print_keyword_row& r = print_keyword_table(code);
    EXPECT_EQ(r.defined, 0) << code;
    EXPECT_EQ(r.printed_length, 0) << code;
    EXPECT_EQ(r.precedence, 0) << code;
    EXPECT_EQ(r.prefix, 0) << code;
    EXPECT_EQ(std::string(r.text, 12), std::string(12, ' ')) << code;
  }
}

TEST_F(KeywordTable, SetCutsOrPadsTheText) {
  print_keyword_set(15, cs("ABCDEFGHIJKLMNOP"), 0, 1, 7, 1);
  EXPECT_EQ(std::string(print_keyword_table(15).text, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(print_keyword_table(15).printed_length, 12);
  print_keyword_set(17, cs(", "), 1, 0, 0, 0);  // only the first character printed
  EXPECT_EQ(printed(17), ",");
  EXPECT_EQ(std::string(print_keyword_table(17).text, 12), ",           ");
  print_keyword_set(300, cs("x"), 0, 0, 0, 0);  // outside the table: ignored
  EXPECT_EQ(print_keyword_table(300).defined, 0);
}

TEST_F(KeywordTable, ResetForgetsTheTable) {
  keyword_table_module_reset();
  EXPECT_FALSE(print_keyword_table_initialised());
  EXPECT_EQ(print_keyword_table(11).defined, 0);
}

}  // namespace
}  // namespace lor::test
