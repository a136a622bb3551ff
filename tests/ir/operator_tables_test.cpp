// The operand tables against the operator list's own statement of each operator's operands, and
// the marks of the printed forms.
#include "ir/operator_tables.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lor {
namespace {

// The operands column of the operator list, written from its rows: N none, L left only, R right
// only, B both.
struct operand_row {
  // Both ends are included, so a single code is written with first equal to last.
  int32_t first, last;
  char operands;
};
// The ranges ascend without gaps or overlaps from 0 to 266. A new operator needs a row here, or an
// existing range extended, or the coverage count in the test below no longer matches
// operator_code_count.
constexpr operand_row operator_list[] = {
    {0, 0, 'R'},     {1, 4, 'N'},     {5, 5, 'B'},     {6, 7, 'N'},     {8, 10, 'R'},    {11, 23, 'B'},
    {24, 24, 'R'},   {25, 32, 'B'},   {33, 33, 'R'},   {34, 39, 'B'},   {40, 40, 'R'},   {41, 43, 'B'},
    {44, 45, 'R'},   {46, 47, 'B'},   {48, 53, 'R'},   {54, 54, 'B'},   {55, 55, 'R'},   {56, 58, 'N'},
    {59, 64, 'B'},   {65, 66, 'R'},   {67, 69, 'B'},   {70, 71, 'N'},   {72, 80, 'B'},   {81, 81, 'R'},
    // Input/output control items.
    {82, 82, 'B'},   {83, 86, 'L'},   {87, 89, 'B'},   {90, 96, 'L'},   {97, 97, 'B'},   {98, 113, 'L'},
    {114, 117, 'B'}, {118, 122, 'L'}, {123, 123, 'B'}, {124, 124, 'R'}, {125, 125, 'B'}, {126, 128, 'L'},
    {129, 129, 'R'}, {130, 134, 'L'}, {135, 135, 'R'}, {136, 136, 'L'}, {137, 137, 'B'}, {138, 140, 'L'},
    {141, 141, 'B'}, {142, 142, 'L'}, {143, 144, 'B'}, {145, 145, 'N'}, {146, 147, 'L'}, {148, 148, 'B'},
    {149, 153, 'B'}, {154, 155, 'R'}, {156, 159, 'B'}, {160, 160, 'R'}, {161, 161, 'B'}, {162, 164, 'N'},
    {165, 174, 'B'}, {175, 182, 'N'}, {183, 189, 'B'}, {190, 195, 'R'}, {196, 197, 'B'}, {198, 198, 'N'},
    {199, 200, 'R'}, {201, 203, 'N'}, {204, 204, 'B'}, {205, 206, 'N'}, {207, 207, 'B'}, {208, 209, 'N'},
    {210, 210, 'B'}, {211, 211, 'R'}, {212, 213, 'B'}, {214, 214, 'R'}, {215, 215, 'N'}, {216, 216, 'B'},
    {217, 217, 'R'}, {218, 218, 'B'}, {219, 219, 'N'}, {220, 220, 'B'}, {221, 222, 'R'}, {223, 226, 'B'},
    {227, 227, 'R'}, {228, 234, 'L'}, {235, 235, 'N'}, {236, 238, 'L'}, {239, 239, 'R'}, {240, 241, 'B'},
    {242, 251, 'L'}, {252, 257, 'B'}, {258, 260, 'R'}, {261, 261, 'B'}, {262, 262, 'R'}, {263, 263, 'N'},
    {264, 264, 'B'}, {265, 266, 'N'},
};

// The operand tables must be filled by expr_operator_tables_init before op_has_left and
// op_has_right are asked.
TEST(OperatorTables, OperandsAgreeWithTheOperatorListForEveryCode) {
  expr_operator_tables_init();
  int32_t covered = 0;
  for (const operand_row& row : operator_list) {
    // The counter advances with the code, so it ends as the number of codes visited over all rows:
    // row {1, 4} adds 4, row {5, 5} adds 1.
    for (int32_t code = row.first; code <= row.last; ++code, ++covered) {
      const bool left = row.operands == 'L' || row.operands == 'B';
      const bool right = row.operands == 'R' || row.operands == 'B';
      EXPECT_EQ(op_has_left(code), left) << "operator " << code;
      EXPECT_EQ(op_has_right(code), right) << "operator " << code;
    }
  }
  // A total that differs from the operator count means the list has missing or surplus codes,
  // which the comparisons inside the loop cannot notice.
  EXPECT_EQ(covered, operator_code_count);
  // Codes just outside the range, -1 and the count itself, must answer false for an operand.
  EXPECT_FALSE(op_has_left(-1));
  EXPECT_FALSE(op_has_right(operator_code_count));
}

TEST(OperatorTables, PrefixOperatorsAndPrecedences) {
  for (int32_t code = 0; code < operator_code_count; ++code) {
    // The test runs over every code, so it also fails when an operator outside these seven is
    // marked as prefix.
    const bool prefix = code == 8 || code == 9 || code == 10 || code == 24 || code == 40 || code == 44 || code == 45;
    EXPECT_EQ(operator_printed_form(code).prefix, prefix) << code;
  }
  // The C precedence groups, highest first.
  const struct {
    // Codes in the same group share a number, as 13 and 36 do with 80; operators not listed here
    // are not checked.
    int32_t code, precedence;
  } groups[] = {{43, 95}, {264, 95}, {16, 95}, {9, 90}, {45, 90}, {13, 80}, {36, 80}, {11, 70}, {34, 60},
                {18, 55}, {20, 50}, {37, 45}, {39, 40}, {38, 35}, {25, 30}, {27, 20}};
  for (auto g : groups) EXPECT_EQ(operator_printed_form(g.code).precedence, g.precedence) << g.code;
}

TEST(OperatorTables, PrintedFormsOfSomeRows) {
  const struct {
    // A null form means the operator has no printed form in that language: op_power has only a
    // Fortran one, op_subscript only a C one, and code 5 neither.
    int32_t code;
    const char* c_form;
    const char* fortran_form;
  } rows[] = {{op_lt, "%L < %R", "%L.LT.%R"}, {op_subscript, "%L[%R]", nullptr}, {op_io_file, "FILE=%L", nullptr},
              {op_loop_index, "i#%B", "ci#%B"},       {op_power, nullptr, "%L**%R"}, {5, nullptr, nullptr},
              {op_c_reduction, " C_REDUCTION(b# %l )<%R> ", nullptr}};
  for (auto r : rows) {
    const operator_form& f = operator_printed_form(r.code);
    // Null becomes "(none)" because a std::string cannot be built from a null pointer, and
    // comparing the char pointers directly would compare addresses instead of text.
    EXPECT_EQ(f.c_form == nullptr ? std::string("(none)") : std::string(f.c_form),
              r.c_form == nullptr ? std::string("(none)") : std::string(r.c_form))
        << r.code;
    EXPECT_EQ(f.fortran_form == nullptr ? std::string("(none)") : std::string(f.fortran_form),
              r.fortran_form == nullptr ? std::string("(none)") : std::string(r.fortran_form))
        << r.code;
  }
  // The last code is 266, so 267 is the first one past the end and must give an empty form.
  EXPECT_EQ(operator_printed_form(267).c_form, nullptr);
}

}  // namespace
}  // namespace lor
