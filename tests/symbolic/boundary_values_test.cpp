// Arithmetic limits of numeric types: the integer limits by byte size, the literal path of 8-byte
// types, and the limits that cannot be given, which stop the run.
#include <gtest/gtest.h>

#include <string>

#include "foundation/report_to_user.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/boundary_values.hpp"

namespace lor {
namespace {

// Each test begins with the algebra fixture's own set-up followed by the module's start. The two
// readers below check a node's operator before reading its payload, so a limit delivered in the
// wrong form is reported as a failure.
class boundary_test : public test::algebra_test {
 protected:
  void SetUp() override {
    algebra_test::SetUp();
    boundary_values_module_init();
  }
  // The constant's value is read from the left word as a 32-bit number, so this reader serves only
  // limits that fit in 32 bits. EXPECT records a wrong operator or type and still goes on to the
  // read.
  static int32_t value_of(const expression_node* e, int32_t want_type) {
    EXPECT_EQ(e->type_of_operation, op_constant);
    EXPECT_EQ(e->type, want_type);
    return e->left.value();
  }
  // The string is built from the reported length, not from a terminator. The longest name read
  // here, "-9223372036854775808", has 20 characters and fits well inside the 64.
  static std::string name_of(const expression_node* e) {
    EXPECT_EQ(e->type_of_operation, op_ref_use);
    char buffer[64];
    int32_t length = 0;
    sym_name(e->right.value(), buffer, 64, length);
    return std::string(buffer, static_cast<std::size_t>(length));
  }
};

TEST_F(boundary_test, integer_limits) {
  EXPECT_EQ(value_of(boundary_values_make_type_node(17), 17), 0);
  EXPECT_EQ(value_of(boundary_values_huge(14), 14), 2147483647);
  // One of the 32 bits is the sign, which leaves 31 digits. The range is 9 because 10^9 fits below
  // 2147483647 and 10^10 does not.
  EXPECT_EQ(boundary_values_digits(14), 31);
  EXPECT_EQ(boundary_values_range(14), 9);
  EXPECT_EQ(value_of(boundary_values_most_negative(14), 14), INT32_MIN);
  EXPECT_EQ(value_of(boundary_values_huge(13), 13), 32767);
  EXPECT_EQ(value_of(boundary_values_most_negative(12), 12), -128);
  EXPECT_EQ(value_of(boundary_values_tiny(15, 0), 15), 1);
  EXPECT_EQ(value_of(boundary_values_tiny(2, 1), 2), 1);
  // The bit size counts the sign and the digits do not, hence 64 against 63. The range 18 follows
  // from 10^18 < 9223372036854775807 < 10^19.
  EXPECT_EQ(boundary_values_bit_size(15), 64);
  EXPECT_EQ(boundary_values_digits(15), 63);
  EXPECT_EQ(boundary_values_range(15), 18);
  EXPECT_EQ(boundary_values_range(12), 2);
  struct row {
    int32_t size;
    int32_t range;
  } ranges[] = {{-1, -1}, {0, 0}, {1, 2}, {2, 4}, {4, 9}, {8, 18}, {16, 38}};
  // A size of n bytes gives the largest r for which 10^r fits: 1 byte reaches 127 and gives 2, 2
  // bytes reach 32767 and give 4. Sizes -1 and 0 come back unchanged, while a size outside this
  // table, such as 3, stops the run.
  for (const row& r : ranges) EXPECT_EQ(boundary_values_range_of_size(r.size), r.range) << r.size;
}

TEST_F(boundary_test, eight_byte_limits_are_literal_symbols_made_once) {
  // The value does not fit the 32-bit payload of a constant node, so the limit is a reference to a
  // symbol whose name is the number written out.
  expression_node* huge = boundary_values_huge(15);
  EXPECT_EQ(name_of(huge), "9223372036854775807");
  EXPECT_EQ(huge->type, 15);
  EXPECT_EQ(huge->shape, 2);
  // A second request must give the same symbol number, so the literal is entered in the symbol
  // table once and then reused.
  EXPECT_EQ(boundary_values_huge(15)->right.value(), huge->right.value());
  EXPECT_EQ(name_of(boundary_values_most_negative(15)), "-9223372036854775808");
  EXPECT_EQ(sym_fetch(huge->right.value())->symbol_class, sym_class_constant);
}

TEST_F(boundary_test, evaluator_by_intrinsic_code) {
  // The first argument selects the limit and the second is the type asked about. The result does
  // not always have that type: code 196 on type 12 answers 7 as a type 14 constant, and code 584
  // on type 13 answers 4 in type 14 too.
  EXPECT_EQ(value_of(boundary_values_evaluate(58, 13), 13), 16);
  EXPECT_EQ(value_of(boundary_values_evaluate(161, 14), 14), 31);
  EXPECT_EQ(value_of(boundary_values_evaluate(196, 12), 14), 7);
  EXPECT_EQ(value_of(boundary_values_evaluate(194, 14), 14), 2147483647);
  EXPECT_EQ(value_of(boundary_values_evaluate(265, 13), 13), 32767);
  EXPECT_EQ(value_of(boundary_values_evaluate(198, 14), 14), 1);
  EXPECT_EQ(value_of(boundary_values_evaluate(648, 14), 14), 1);
  EXPECT_EQ(value_of(boundary_values_evaluate(584, 13), 14), 4);
}

// This is a plain TEST without the fixture, because each row does its own set-up inside the
// callback that is expected to stop.
TEST(boundary_values_death_test, limits_that_cannot_be_given_stop_the_run) {
  // The text tells which check stopped the run, since one function can stop in two ways: the
  // precision of type 14 is refused by name, that of type 21 as an unknown limit.
  struct row {
    const char* text;
    std::function<void()> body;
  } rows[] = {
      {"Unknown arithmetic limit", [] { boundary_values_epsilon(18); }},
      {"Cannot evaluate intrinsic", [] { boundary_values_evaluate(1, 14); }},
      {"Integer types only please", [] { boundary_values_bit_size(2); }},
      {"Unknown type to MAXVAL", [] { boundary_values_bit_size(11); }},
      {"Unknown arithmetic limit", [] { boundary_values_radix(14); }},
      {"Unknown arithmetic limit", [] { boundary_values_evaluate(191, 17); }},
      {"DIGITS of this type is unknown", [] { boundary_values_digits(17); }},
      {"PRECISION of this type is unknown", [] { boundary_values_precision(14); }},
      {"Unknown arithmetic limit", [] { boundary_values_precision(21); }},
      {"Unknown arithmetic limit", [] { boundary_values_range(17); }},
      {"Unknown arithmetic limit", [] { boundary_values_range_of_size(3); }},
      {"EPSILON of this type is unknown", [] { boundary_values_epsilon(14); }},
      {"MAXEXPONENT intrinsic has unknown argument", [] { boundary_values_max_exponent(14); }},
      {"MAXEXPONENT intrinsic has unknown argument", [] { boundary_values_evaluate(477, 20); }},
      {"Unknown arithmetic limit", [] { boundary_values_max_exponent(18); }},
      {"Unknown arithmetic limit", [] { boundary_values_huge(17); }},
      {"MAX VAL of this type is unknown", [] { boundary_values_huge(20); }},
      {"Unknown arithmetic limit", [] { boundary_values_most_negative(20); }},
      {"Unknown arithmetic limit", [] { boundary_values_tiny(19, 1); }},
      {"MIN MAGNITUDE not defined", [] { boundary_values_tiny(20, 0); }},
  };
  for (const row& r : rows) {
    // The trace shows the whole text, which the shortened form compared below may have lost.
    SCOPED_TRACE(r.text);
    // A message keeps the first 30 characters of its parameter.
    const std::string shown = std::string(r.text).substr(0, msg_param_length);
    // The algebra state must be started before the module, and both before the body. A long text
    // is compared by its beginning, "MAXEXPONENT intrinsic has unkn", while a shorter one such as
    // "Unknown arithmetic limit" is compared whole.
    test::expect_internal_error_in_ir(shown, [&r] {
      test::start_algebra();
      boundary_values_module_init();
      r.body();
    });
  }
}

}  // namespace
}  // namespace lor
