/*
 * Checks 32-bit integer operations that report overflow through a bool result instead of wrapping,
 * and hand the value back through their first argument. Hand-picked rows cover the limits, and a
 * second test compares the four basic operations with exact 64-bit arithmetic. A failed arithmetic
 * operation must leave its output alone, whereas the decimal parser leaves the digits it has read
 * so far. The last tests map type codes to value ranges and letters; the letter of code 2 depends
 * on the shared switch_block, which is reset around its use.
 */
#include "foundation/safeops.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "messages/bigops.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

// Written as a subtraction because the literal 2147483648 does not fit in int, so its negation
// would have a wider type.
constexpr int32_t smallest = -2147483647 - 1;
constexpr int32_t largest = 2147483647;
constexpr int32_t untouched = 123456789;  // out keeps it when an operation fails

using binary_op = bool (*)(int32_t&, int32_t, int32_t);

struct binary_case {
  const char* op;
  binary_op fn;
  int32_t a, b;
  bool ok;
  // Counts only when ok is true; failing rows hold 0 here and are checked against untouched
  // instead.
  int32_t result;
};

// Some rows fix conventions rather than limits. Division cuts toward zero, so -7 / 2 is -3. Any
// base to the power 0 is 1, even 0, while the negative exponents fail. The lcm takes the sign of
// the product, so -4 and 6 give -12, but two equal negative limits give the limit itself; lcm(0,
// 0) fails, though lcm(0, 5) is 0.
TEST(Safeops, BinaryOperationsAndTheirOverflows) {
  // Many rows come in pairs on both sides of a limit. 46341 * 46341 is 2147488281 and too large,
  // while 46340 * -46341 is -2147441940 and fits. The negative side reaches one further: -2 to the
  // power 31 fits, 2 to the power 31 does not.
  const binary_case rows[] = {
      {"add", safe_add, largest, 1, false, 0},
      {"add", safe_add, smallest, -1, false, 0},
      {"add", safe_add, smallest, largest, true, -1},
      {"add", safe_add, largest, smallest, true, -1},
      {"add", safe_add, -5, 3, true, -2},
      {"add", safe_add, 1073741824, 1073741823, true, largest},
      {"add", safe_add, 1073741824, 1073741824, false, 0},
      {"subtract", safe_subtract, smallest, 1, false, 0},
      {"subtract", safe_subtract, 0, smallest, false, 0},
      {"subtract", safe_subtract, -1, smallest, true, largest},
      {"subtract", safe_subtract, largest, -1, false, 0},
      {"subtract", safe_subtract, smallest, -1, true, smallest + 1},
      {"subtract", safe_subtract, 3, 10, true, -7},
      {"multiply", safe_multiply, 65536, 32768, false, 0},
      {"multiply", safe_multiply, -65536, 32768, true, smallest},
      {"multiply", safe_multiply, 65536, -32768, true, smallest},
      {"multiply", safe_multiply, -65536, -32768, false, 0},
      {"multiply", safe_multiply, 2, smallest, false, 0},
      {"multiply", safe_multiply, -1, smallest, false, 0},
      {"multiply", safe_multiply, smallest, -1, false, 0},
      {"multiply", safe_multiply, smallest, 1, true, smallest},
      {"multiply", safe_multiply, 0, smallest, true, 0},
      {"multiply", safe_multiply, -1, largest, true, -largest},
      {"multiply", safe_multiply, 46341, 46341, false, 0},
      {"multiply", safe_multiply, 46340, -46341, true, -2147441940},
      {"divide", safe_divide, 7, 0, false, 0},
      {"divide", safe_divide, smallest, -1, false, 0},
      {"divide", safe_divide, -7, 2, true, -3},
      {"divide", safe_divide, 7, -2, true, -3},
      {"divide", safe_divide, smallest, 1, true, smallest},
      {"divide", safe_divide, smallest, 2, true, -1073741824},
      {"divide", safe_divide, 0, -5, true, 0},
      {"power", safe_power, 2, 31, false, 0},
      {"power", safe_power, 2, 30, true, 1073741824},
      {"power", safe_power, -2, 31, true, smallest},
      {"power", safe_power, -2, 32, false, 0},
      {"power", safe_power, 3, -1, false, 0},
      {"power", safe_power, 0, -1, false, 0},
      {"power", safe_power, smallest, 0, true, 1},
      {"power", safe_power, 0, 0, true, 1},
      {"power", safe_power, 0, 5, true, 0},
      {"power", safe_power, 1, largest, true, 1},
      {"power", safe_power, -1, largest, true, -1},
      {"power", safe_power, -1, 2147483646, true, 1},
      {"power", safe_power, 10, 9, true, 1000000000},
      {"power", safe_power, 10, 10, false, 0},
      {"power", safe_power, largest, 1, true, largest},
      {"power", safe_power, largest, largest, false, 0},
      {"lcm", safe_lcm, 4, 6, true, 12},
      {"lcm", safe_lcm, -4, 6, true, -12},
      {"lcm", safe_lcm, 4, -6, true, -12},
      {"lcm", safe_lcm, 0, 0, false, 0},
      {"lcm", safe_lcm, 0, 5, true, 0},
      {"lcm", safe_lcm, 7, 0, true, 0},
      {"lcm", safe_lcm, 65536, 65537, false, 0},
      {"lcm", safe_lcm, largest, largest, true, largest},
      {"lcm", safe_lcm, smallest, smallest, true, smallest},
      {"lcm", safe_lcm, smallest, -1, false, 0},
      {"lcm", safe_lcm, smallest, 3, false, 0},
  };
  for (const binary_case& r : rows) {
    int32_t out = untouched;
    EXPECT_EQ(r.fn(out, r.a, r.b), r.ok) << r.op << "(" << r.a << ", " << r.b << ")";
    EXPECT_EQ(out, r.ok ? r.result : untouched) << r.op << "(" << r.a << ", " << r.b << ")";
  }
}

TEST(Safeops, AgreesWithWideArithmetic) {
  // Values around every boundary, crossed with each other.
  std::vector<int32_t> values;
  // 46340 is the largest integer whose square fits in 32 bits, and 65536 squared is 2^32, so the
  // products of neighbouring values fall on both sides of the limit.
  for (std::int64_t base : {0LL, 1LL, 2LL, 46340LL, 65536LL, 1073741824LL, 2147483647LL}) {
    for (std::int64_t d : {-2LL, -1LL, 0LL, 1LL, 2LL}) {
      for (std::int64_t sign : {1LL, -1LL}) {
        const std::int64_t v = sign * base + d;
        // The test is made in 64 bits before narrowing: 2147483647 + 1 is dropped here, while
        // -2147483647 - 1 is kept.
        if (v >= smallest && v <= largest) values.push_back(static_cast<int32_t>(v));
      }
    }
  }
  values.push_back(smallest);
  auto fits = [](std::int64_t v) { return v >= smallest && v <= largest; };
  for (int32_t a : values) {
    for (int32_t b : values) {
      const std::int64_t wa = a, wb = b;
      // The expected values are exact, as even smallest times smallest is 2^62 and fits in 64
      // bits. All initialisers are evaluated for each pair, so the division needs its own guard
      // against b = 0. For smallest / -1 the wide quotient is 2147483648, which fits rejects.
      struct check {
        binary_op fn;
        bool valid;
        std::int64_t exact;
      } checks[] = {
          {safe_add, fits(wa + wb), wa + wb},
          {safe_subtract, fits(wa - wb), wa - wb},
          {safe_multiply, fits(wa * wb), wa * wb},
          {safe_divide, b != 0 && fits(b != 0 ? wa / wb : 0), b != 0 ? wa / wb : 0},
      };
      for (const check& c : checks) {
        int32_t out = untouched;
        // ASSERT ends the test at the first mismatch, so one fault does not produce a message for
        // each crossed pair.
        ASSERT_EQ(c.fn(out, a, b), c.valid) << a << ", " << b;
        ASSERT_EQ(out, c.valid ? c.exact : untouched) << a << ", " << b;
      }
    }
  }
}

TEST(Safeops, Negate) {
  struct row {
    int32_t a;
    bool ok;
    int32_t result;
  };
  // Only the smallest integer has no 32-bit negation.
  for (const row& r : {row{smallest, false, 0}, row{largest, true, -largest}, row{0, true, 0}, row{-5, true, 5}}) {
    int32_t out = untouched;
    EXPECT_EQ(safe_negate(out, r.a), r.ok) << r.a;
    EXPECT_EQ(out, r.ok ? r.result : untouched) << r.a;
  }
}

TEST(Safeops, GreatestCommonDivisor) {
  struct row {
    int32_t a, b, gcd;
  };
  // The signs of the operands do not matter, and gcd(0, 0) is 0. There is no failure result, so a
  // caller must be ready for the one negative answer in the last rows. With 6 the smallest integer
  // gives 2, because its magnitude 2^31 shares just one factor 2 with 6.
  const row rows[] = {
      {12, 18, 6},     {-12, 18, 6},       {12, -18, 6},          {-12, -18, 6},  {7, 0, 7},
      {0, -7, 7},      {0, 0, 0},          {1, largest, 1},       {-1, smallest, 1},
      {largest, 1, 1}, {smallest, 6, 2},   {smallest, largest, 1}, {1073741824, smallest, 1073741824},
      // The magnitude 2147483648 does not fit: it comes back as the smallest integer.
      {smallest, 0, smallest}, {smallest, smallest, smallest},
  };
  for (const row& r : rows) EXPECT_EQ(safe_gcd(r.a, r.b), r.gcd) << r.a << ", " << r.b;
}

TEST(Safeops, ParseDecimal) {
  struct row {
    const char* text;
    bool ok;
    int32_t value;  // out afterwards, also on failure
  };
  // Reading stops at the first character that is not a digit, and that counts as success: "12AB"
  // gives 12, while "", " 12" and "-12" give 0. A caller that needs a whole number must check the
  // text itself. On overflow out holds the value before the digit that did not fit, so
  // "2147483648" leaves 214748364. Leading zeros do not count toward the limit.
  const row rows[] = {
      {"2147483647", true, largest},
      {"2147483648", false, 214748364},
      {"2147483650", false, 214748365},  // fails at the last digit, holding the digits before it
      {"99999999999", false, 999999999},
      {"0000000000002147483647", true, largest},
      {"12AB", true, 12},
      {"", true, 0},
      {" 12", true, 0},
      {"-12", true, 0},
      {"7 8", true, 7},
      {"2147483647x", true, largest},
  };
  for (const row& r : rows) {
    int32_t out = untouched;
    EXPECT_EQ(safe_parse_decimal(out, cs(r.text)), r.ok) << '"' << r.text << '"';
    EXPECT_EQ(out, r.value) << '"' << r.text << '"';
  }
  // Only the counted characters are read.
  int32_t out = untouched;
  EXPECT_TRUE(safe_parse_decimal(out, cs("12345", 3)));
  EXPECT_EQ(out, 123);
}

TEST(Safeops, RangesOfIntegerTypeCodes) {
  // The reset has to come first, or the first pass could find tables already filled by another
  // test.
  safeops_module_reset();
  struct row {
    int32_t code, value;
    bool fits;
  };
  // Code 12 has the range -128 to 127 and code 13 the range -32768 to 32767; each limit is tried
  // with its neighbour outside.
  const row rows[] = {
      {12, -128, true},  {12, 127, true},  {12, 128, false},  {12, -129, false},
      {13, -32768, true}, {13, 32767, true}, {13, 32768, false}, {13, -32769, false},
      {14, smallest, true}, {14, largest, true},
      {15, smallest, true}, {15, largest, true},  // an 8-byte integer is held to the 32-bit range
      {11, 0, false},    {16, 0, false},  // no fixed size: nothing is representable
      {10, 0, false},    {17, 0, false},  {0, 0, false}, {-1, 0, false}, {26, 1, false},
  };
  // Before the tables are filled the answers already hold; afterwards they are the same.
  for (int pass = 0; pass < 2; ++pass) {
    for (const row& r : rows) EXPECT_EQ(safe_is_representable(r.code, r.value), r.fits) << r.code << ", " << r.value;
    // Runs after the first pass so that the second one sees the filled tables.
    safe_module_init();
  }
  // safe_module_init alone does not set the initialised state; safeops_module_init does.
  EXPECT_FALSE(safeops_initialised());
  safeops_module_init();
  EXPECT_TRUE(safeops_initialised());
}

TEST(Bigops, TypeLetterOfACode) {
  // Code 2 is answered from switch_block, so the table below holds only for its reset state.
  switch_block_reset();
  struct row {
    int32_t code;
    char letter;
  };
  const row rows[] = {
      {-1, '?'}, {0, '?'},  {1, '?'},  {2, 'L'},  {3, '?'},  {4, 'L'},  {5, '?'},  {6, 'L'},
      {10, 'L'}, {11, 'I'}, {14, 'I'}, {16, 'I'}, {17, 'R'}, {19, 'R'}, {20, 'C'}, {22, 'C'},
      {23, '?'}, {26, '?'}, {27, '?'},
  };
  for (const row& r : rows) EXPECT_EQ(bigops_type_letter_of_code(r.code), r.letter) << r.code;
  for (auto [mode, letter] : {std::pair{0, 'I'}, std::pair{1, 'L'}, std::pair{2, 'L'}}) {
    // Mode 0 turns code 2 into I, and modes 1 and 2 give L; code 14 must not follow the mode.
    switch_block.type2_letter_mode = mode;
    EXPECT_EQ(bigops_type_letter_of_code(2), letter) << mode;
    EXPECT_EQ(bigops_type_letter_of_code(14), 'I');
  }
  // Puts the shared mode back, so that later tests in this process do not inherit the value 2.
  switch_block_reset();
}

TEST(Bigops, UnknownSwitchValueForCodeTwoStops) {
  test::temp_dir dir;
  auto r = test::run_in_child(
      [] {
        // The value 3 is outside the handled modes 0 to 2 and ends the process, so it is set in
        // the child, where it cannot reach the other tests.
        switch_block.type2_letter_mode = 3;
        bigops_type_letter_of_code(2);
      },
      dir.path());
  EXPECT_EQ(r.status, 3);
  // Both streams are joined, so the message may appear on either one.
  EXPECT_NE((r.out + r.err).find(" ***** No RETURN encountered in function: Bigops_gettypechaa36sm\n"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace
}  // namespace lor
