/*
 * Checks number conversion to and from text, the one-letter arithmetic operations, and the sign
 * and range classes against tables of cases. Numeric results come back through a reference
 * argument, usually preset to a marker, so a refused call shows by the marker surviving. Some
 * operations treat the double as an eight-byte slot with a four-byte integer or single in its
 * first bytes; the two helpers build and read such slots.
 */
#include "foundation/num_text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace lor {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// Puts v into the first bytes and leaves 0xAB in the rest, so an operation that reads all eight
// bytes gets a different number. T must be no larger than a double, or the copy runs past the
// slot.
template <class T> double slot_with(T v) {
  double slot;
  std::memset(&slot, 0xAB, sizeof slot);
  std::memcpy(&slot, &v, sizeof v);
  return slot;
}
template <class T> T first_of(const double& slot) {
  T v;
  std::memcpy(&v, &slot, sizeof v);
  return v;
}

TEST(NumText, ReadsFortranNotation) {
  struct row {
    std::string text;
    int32_t length;
    double value;
  };
  // The last row has 1 + 505 + 5 = 511 characters and means 10^505 times 10^-505, which is 1.
  // Without its final character the exponent would be D-50 and the value far beyond a double's
  // range.
  const row rows[] = {
      {"1.5D2", 5, 150.0},     {"2.0d0 1", 7, 2.0}, {"-3E1", 4, -30.0},
      {"1.0d-2", 6, 0.01},     {"12345", 2, 12.0},  {"  5", 3, 0.0},  // stops at the first blank
      {"1" + std::string(505, '0') + "D-505", 511, 1.0},  // the 511th character is still read
  };
  for (const row& r : rows) {
    double result = -99.0;
    real_from_text(result, r.text.data(), r.length);
    EXPECT_EQ(result, r.value) << r.text;
  }
  // More than 511 characters leaves the result alone.
  const std::string long_text(512, '1');
  double result = -99.0;
  real_from_text(result, long_text.data(), 512);
  EXPECT_EQ(result, -99.0);
}

TEST(NumText, WritesTheCLibraryExponentForm) {
  struct row {
    double value;
    int32_t kind;
    const char* text;
  };
  // Kind -1 writes a D exponent and no suffix, a positive kind an E exponent and the suffix _kind,
  // and kind 0 takes a single from the first four bytes and writes six decimals.
  const row rows[] = {
      {150.0, -1, "1.500000000000000D+02"},
      {150.0, 8, "1.500000000000000E+02_8"},
      {slot_with(1.5f), 0, "1.500000E+00"},
      {-2.5e-300, -1, "-2.500000000000000D-300"},
      {inf_value, -1, "INF"},
      {0.1, 16, "1.000000000000000E-01_16"},
  };
  for (const row& r : rows) {
    char field[40];
    // Goes in as the size of the field and comes back as the length of the text, so each call
    // needs it set again.
    int32_t length = 40;
    const int32_t n = real_to_text(r.value, field, length, r.kind);
    const std::string expected = r.text;
    EXPECT_EQ(n, static_cast<int32_t>(expected.size())) << r.text;
    EXPECT_EQ(length, n);
    EXPECT_EQ(std::string(field, 40), expected + std::string(40 - expected.size(), ' '));
  }
  // A short field takes the first characters; the length still gives the whole text's.
  char field[6] = {'#', '#', '#', '#', '#', '#'};
  // One less than the array, so the sixth # would show a write past the field. The full text has
  // 17 characters before the exponent and 4 in it, hence 21.
  int32_t length = 5;
  EXPECT_EQ(real_to_text(150.0, field, length, -1), 21);
  EXPECT_EQ(length, 21);
  EXPECT_EQ(std::string(field, 6), "1.500#");
}

TEST(NumText, BinaryOperations) {
  struct row {
    double a, b;
    char op;
    bool ok;
    double result;
  };
  const row rows[] = {
      {6, 3, '+', true, 9},  {6, 3, '-', true, 3},  {6, 3, '*', true, 18}, {6, 3, '/', true, 2},
      {6, 0, '/', false, -1}, {6, -0.0, '/', false, -1}, {2, 3, '<', true, 1}, {3, 3, '<', true, 0},
      {4, 3, '>', true, 1},  {3, 3, '=', true, 1},  {3, 4, '=', true, 0},  {3, 4, '^', false, -1},
  };
  for (const row& r : rows) {
    double result = -1;
    EXPECT_EQ(real_binary_op(result, r.a, r.b, r.op), r.ok) << r.op << r.a << r.b;
    EXPECT_EQ(result, r.result) << r.op;
  }
}

TEST(NumText, UnaryAndListOperations) {
  struct row {
    std::vector<double> x;
    char letter;
    bool ok;
    double result;
  };
  // D is the positive difference: 5 - 2 gives 3, but 2 - 5 gives 0. Lower-case r divides in single
  // precision; F and d read a four-byte integer and single from the slot.
  const row rows[] = {
      {{2.5}, '-', true, -2.5},
      {{4}, 'R', true, 0.25},
      {{3}, 'r', true, static_cast<double>(1.0f / 3.0f)},
      {{slot_with(int32_t{-7})}, 'F', true, -7.0},
      {{slot_with(0.1f)}, 'd', true, static_cast<double>(0.1f)},
      {{3, 7, 7, 1}, 'X', true, 7},
      {{3, -7, -7, 1}, 'N', true, -7},
      {{-3}, 'A', true, 3},
      {{5, 2}, 'D', true, 3},
      {{2, 5}, 'D', true, 0},
      {{16}, 'S', true, 4},
      {{-1}, 'S', false, -99},
      {{1}, 'Q', false, -99},
      {{5}, 'D', false, -99},  // D reads two operands
      {{}, 'X', false, -99},
  };
  for (const row& r : rows) {
    double result = -99;
    EXPECT_EQ(real_unary_op(result, r.x.data(), static_cast<int32_t>(r.x.size()), r.letter), r.ok) << r.letter;
    EXPECT_EQ(result, r.result) << r.letter;
  }
}

TEST(NumText, IntegerAndSingleResultsUseTheFirstFourBytes) {
  struct row {
    double x;
    int32_t value;
  };
  // Truncation toward zero; out of range and NaN give INT_MIN, as on x86.
  const row rows[] = {{2.9, 2},          {-2.9, -2},          {2147483647.9, INT_MAX}, {-2147483648.9, INT_MIN},
                      {2147483648.0, INT_MIN}, {-3e9, INT_MIN}, {nan_value, INT_MIN},  {inf_value, INT_MIN}};
  for (const row& r : rows) {
    double result = slot_with(int32_t{0});
    std::memset(&result, 0xAB, sizeof result);
    ASSERT_TRUE(real_unary_op(result, &r.x, 1, 'I'));
    EXPECT_EQ(first_of<int32_t>(result), r.value) << r.x;
    EXPECT_EQ(first_of<std::uint64_t>(result) >> 32, 0xABABABABu) << "upper bytes untouched";
  }
  double result = 0;
  const double x = 0.1;
  ASSERT_TRUE(real_unary_op(result, &x, 1, 'f'));
  EXPECT_EQ(first_of<float>(result), 0.1f);
}

TEST(NumText, SignAndRangeClass) {
  struct row {
    double value;
    int32_t sign, range;
  };
  // 3.4028234663852886e38 is the largest single: class 1 reaches up to it in magnitude, class 2
  // holds larger finite values, class 3 infinities and NaN. NaN has sign -1, and both zeros have
  // sign 0.
  const row rows[] = {
      {1e39, 1, 2},       {-inf_value, -1, 3},      {inf_value, 1, 3},  {nan_value, -1, 3},
      {3.4028234663852886e38, 1, 1}, {-3.4028234663852886e38, -1, 1}, {0.0, 0, 1}, {-0.0, 0, 1},
      {-5, -1, 1},        {1.7976931348623157e308, 1, 2},
  };
  for (const row& r : rows) {
    EXPECT_EQ(real_sign(r.value), r.sign) << r.value;
    EXPECT_EQ(real_range_class(r.value), r.range) << r.value;
  }
}

}  // namespace
}  // namespace lor
