// Respelling of literal constants by source form and target type, with and without the mode bit
// that widens literals which are not whole numbers.
#include "ir/literal_respelling.hpp"

#include <gtest/gtest.h>

#include <string>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "ir/sym_constants.hpp"

namespace lor {
namespace {

// Feeds literal constants to literal_respell, which answers with a symbol number: 0 when the
// literal already fits the target type, -1 when it cannot be respelled, and otherwise the constant
// symbol that holds the new text. The mode is state kept outside the call, so it has to be set
// before the respelling it should affect. literal_can_respell puts the same decision in front of
// whole expressions and turns it into a yes or no plus a symbol.
class LiteralRespelling : public test::expr_test {
 protected:
  static int32_t literal(const char* text, int32_t kind) {
    int32_t n = 0;
    sym_constant(cs(text), kind, n, false);
    return n;
  }
  // The mode is handed over as the last argument of typecast_operand. The null operand gives that
  // call nothing to convert, so its two result flags are ignored.
  static void set_mode(int32_t mode) {
    expression_node* none = nullptr;
    std::uint8_t changed = 0, failed = 0;
    typecast_operand(none, 0, changed, failed, mode);
  }
};

// To an integer target the exponent moves the point and the remaining fraction is cut: "1.5E2"
// gives 150 and "123.4E-1" gives 12. To a wider real, mode 0 takes whole numbers only: "15.0"
// becomes "15.0D0" while "1.5" is refused until the mode is 0x100.
TEST_F(LiteralRespelling, FormsAndTargets) {
  const struct {
    const char* text;
    int32_t kind, target, mode;
    const char* result;  // the new literal's text; "=" fits unchanged; "-" cannot be respelled
    int32_t type;        // the new literal's type
  } cases[] = {
      {"12", 2, 17, 0, "12.", 17},
      {"12", 2, 18, 0, "12D0", 18},
      {"12", 2, 19, 0, "12Q0", 19},
      {"12", 2, 14, 0, "=", 0},
      {"9999999999", 2, 14, 0, "-", 0},
      {"1.5", 3, 14, 0, "1", 14},
      {".5", 3, 14, 0, "0", 14},
      {"1.5", 3, 17, 0, "=", 0},
      {"1.5", 3, 18, 0, "-", 0},
      {"1.5", 3, 18, 0x100, "1.5D0", 18},
      {"1.5", 3, 19, 0x100, "1.5Q0", 19},
      {"15.0", 3, 18, 0, "15.0D0", 18},
      {"1.5E2", 3, 14, 0, "150", 14},
      {"1.25E1", 3, 14, 0, "12", 14},
      {"12E2", 3, 14, 0, "1200", 14},
      {"1.5E-3", 3, 14, 0, "0", 14},
      {"123.4E-1", 3, 14, 0, "12", 14},
      {"-1.5E2", 3, 14, 0, "-150", 14},
      {"1.5E2", 3, 18, 0, "1.5D2", 18},
      {"1.5E0", 3, 18, 0, "-", 0},
      {"1.5e0", 3, 19, 0x100, "1.5Q0", 19},
      {"1.5E2", 3, 17, 0, "=", 0},
      {"2.5D0", 5, 17, 0, "2.5E0", 17},
      {"2.5D0", 5, 18, 0, "=", 0},
      {"2.5D0", 5, 19, 0, "-", 0},
      {"25D1", 5, 19, 0, "25Q1", 19},
      {"2.5Q0", 6, 18, 0, "2.5D0", 18},
      {"2.5Q0", 6, 17, 0, "2.5E0", 17},
      {"2.5Q0", 6, 19, 0, "=", 0},
      {"1.5E12", 3, 14, 0, "-", 0},  // the integer text needs a wider integer
      {"1X", 2, 17, 0, "-", 0},
  };
  for (auto c : cases) {
    // The mode outlasts a call, so each row sets it, including the rows that want 0.
    set_mode(c.mode);
    const int32_t n = literal_respell(literal(c.text, c.kind), c.target);
    const std::string expected(c.result);
    if (expected == "=") {
      EXPECT_EQ(n, 0) << c.text << " to " << c.target;
    } else if (expected == "-") {
      EXPECT_EQ(n, -1) << c.text << " to " << c.target;
    } else {
      // The assertion ends the test on 0 or -1, which are not symbols that could be looked up
      // below.
      ASSERT_GT(n, 0) << c.text << " to " << c.target;
      EXPECT_EQ(name_of(n), expected) << c.text << " to " << c.target;
      EXPECT_EQ(sym_fetch(n)->type, c.type) << c.text << " to " << c.target;
    }
  }
  // A target type the respelling does not know is an internal error, not a -1.
  test::expect_internal_error("Bad intrinsic expr_type", [] {
    test::start_expressions();
    int32_t n = 0;
    sym_constant(cs("12"), literal_integer, n, false);
    literal_respell(n, 15);
  });
}

// The numbers after the text are its length and the positions, counted from 1, of the point, the
// exponent letter and the last non-zero digit. For "1.5E2", 2 + 2 = 4 lies beyond the 3.
TEST_F(LiteralRespelling, WholeNumberTest) {
  // p + e (or x + e without a point) must pass the last non-zero digit.
  EXPECT_TRUE(literal_is_whole("1.5E2", 5, 2, 4, 3));
  // 2 + 1 = 3 falls short of the digit at 4: the value is 15.5.
  EXPECT_FALSE(literal_is_whole("1.55E1", 6, 2, 5, 4));
  // Position 0 for the last non-zero digit means there is none, so zero is whole.
  EXPECT_TRUE(literal_is_whole("0.0E0", 5, 2, 4, 0));
  // Point position 0 means no point, so the exponent letter's position is used: 3 + 0 lies beyond
  // 2.
  EXPECT_TRUE(literal_is_whole("15E0", 4, 0, 3, 2));
}

TEST_F(LiteralRespelling, OperandsThatCanBeRespelled) {
  // The odd start value proves that a literal which already fits sets the symbol to 0.
  int32_t symbol = -5;
  EXPECT_TRUE(literal_can_respell(num(7), 14, symbol));
  EXPECT_EQ(symbol, 0);
  EXPECT_TRUE(literal_can_respell(num(7), 18, symbol));
  EXPECT_EQ(name_of(symbol), "7D0");
  // Target 15 is simply refused here, whereas literal_respell stops with an internal error on it.
  EXPECT_FALSE(literal_can_respell(num(7), 15, symbol));

  const int32_t lit = literal("2.5", literal_real);
  EXPECT_TRUE(literal_can_respell(ref(lit), 17, symbol));
  EXPECT_EQ(symbol, 0);
  EXPECT_FALSE(literal_can_respell(ref(lit), 18, symbol));  // not a whole number
  EXPECT_FALSE(literal_can_respell(ref(var("x", 17)), 18, symbol));  // not a constant
  const int32_t named = literal("3", literal_integer);
  // The text "3" alone could be respelled for type 17; the enumerator flag is what rules this
  // constant out.
  sym_fetch(named)->flags |= flag_enumerator;
  EXPECT_FALSE(literal_can_respell(ref(named), 17, symbol));
  // The operand must be a constant itself; a sum of two constants is not folded first.
  EXPECT_FALSE(literal_can_respell(op(num(1), op_add, num(2)), 17, symbol));
}

}  // namespace
}  // namespace lor
