/*
 * Raises typed constants to 32-bit integer powers and compares the value and the bytes behind it
 * with worked results. Most tests go through one helper that starts with a filled result, so bytes
 * that were never written stay visible, and that requires both status flags to be true. Rows for
 * integers, reals and complex numbers cover wrapping, overflow, zero bases and negative exponents.
 * Refused letter and size pairs call the routine directly, because there both flags must be false
 * and the result untouched. The last test joins and splits the two halves of a complex value
 * without any power.
 */
#include "ir/constant_power.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ir/typed_constant_support.hpp"

namespace lor {
namespace {

using namespace lor::test;

using test::largest;
using test::smallest;

// Both flags start false, so the expectations pass only if the call sets them. Use this only for
// letter and size pairs that are accepted.
typed_constant power(const typed_constant& x, int32_t n, type_letter letter, int32_t size) {
  typed_constant result = filled_constant();
  bool valid = false, ok = false;
  const_int_power(x, n, letter, size, valid, ok, result);
  EXPECT_TRUE(valid);
  EXPECT_TRUE(ok);
  return result;
}

// The 32-bit product of n factors x, wrapping.
int32_t repeated_product(int32_t x, int32_t n) {
  // Unsigned arithmetic wraps modulo 2**32, whereas overflow of a signed product would be
  // undefined behaviour.
  std::uint32_t p = 1;
  for (int32_t i = 0; i < n; ++i) p *= static_cast<std::uint32_t>(x);
  return static_cast<int32_t>(p);
}

TEST(ConstantPower, IntegerPowers) {
  struct row {
    int32_t size, x, n, expected;
  };
  // Results keep the low bits of the given size: 3**5 is 243, which reads as 243 - 256 = -13 in
  // one byte, and 2**31 becomes the smallest 32-bit integer. A negative exponent gives 0 for bases
  // beyond 1 and -1, and 0**-3 is defined as 1. The smallest exponent is even, so -1 gives 1, and
  // its magnitude does not fit in 32 bits.
  const row rows[] = {
      {4, 3, 5, 243},
      {4, 2, -1, 0},
      {4, -3, -2, 0},
      {4, -1, 7, -1},
      {4, -1, -7, -1},
      {4, -1, smallest, 1},
      {4, 1, smallest, 1},
      {4, 0, 3, 0},
      {4, 0, -3, 1},
      {4, 5, 0, 1},
      {4, 7, 1, 7},
      {4, 2, 31, smallest},
      {4, 2, 32, 0},
      {4, -2, 12, 4096},
      {4, 3, 40, repeated_product(3, 40)},
      {4, 7, 13, repeated_product(7, 13)},
      {4, 2, largest, 0},
      {1, 2, 8, 0},
      {1, 3, 5, 243 - 256},
      {2, -1, 2, 1},
      {2, 10, 4, 10000},
  };
  for (const auto& r : rows) {
    const typed_constant result = power(int_constant(r.x, r.size), r.n, 'I', r.size);
    SCOPED_TRACE("I" + std::to_string(r.size) + " " + std::to_string(r.x) + "**" + std::to_string(r.n));
    EXPECT_EQ(int_of(result, r.size), r.expected);
    // An exponent of 1 is left out of the check that the bytes after the value are zero.
    if (r.n != 1) {
      EXPECT_TRUE(zero_from(result, r.size));
    }
  }
}

TEST(ConstantPower, RealPowers) {
  struct row {
    int32_t size;
    double x;
    int32_t n;
    double expected;
  };
  // The limits lie just past each format: 2**1024 and, in single precision, 2**128 overflow to
  // infinity, and 2**-1080 is below the smallest subnormal double, 2**-1074. As with integers,
  // zero to a negative power gives 1.
  const row rows[] = {
      {8, 2.0, -2, 0.25},
      {8, 0.0, -1, 1.0},
      {8, 0.0, 3, 0.0},
      {8, 1.5, 3, 3.375},
      {8, -2.0, 3, -8.0},
      {8, 7.0, 0, 1.0},
      {8, 2.0, 1024, std::numeric_limits<double>::infinity()},
      {8, 2.0, -1080, 0.0},
      {8, 2.0, smallest, 0.0},
      {4, 2.0, 10, 1024.0},
      {4, 2.0, 128, std::numeric_limits<float>::infinity()},
  };
  for (const auto& r : rows) {
    const typed_constant result = power(real_constant(r.x, r.size), r.n, 'R', r.size);
    SCOPED_TRACE("R" + std::to_string(r.size) + " " + std::to_string(r.x) + "**" + std::to_string(r.n));
    EXPECT_EQ(real_of(result, r.size), r.expected);
    EXPECT_TRUE(zero_from(result, r.size));
  }
  // Single precision multiplies in single precision: 1.1f ** 3 is not the double product rounded once.
  const float f = 1.1f;
  const typed_constant cube = power(real_constant(f, 4), 3, 'R', 4);
  EXPECT_EQ(tc_load_real<float>(cube, 0), (f * f) * f);
  // A negative power is the reciprocal of the positive power.
  const typed_constant inverse = power(real_constant(3.0), -5, 'R', 8);
  // Exact equality is right here, because 3**5 = 243 has no rounding and the division rounds once.
  EXPECT_EQ(real_of(inverse), 1.0 / 243.0);
}

TEST(ConstantPower, ComplexPowers) {
  struct row {
    int32_t size;
    double re, im;
    int32_t n;
    double expected_re, expected_im;
  };
  // The size covers both parts, so 8 means two single-precision halves. As a worked row, (1,2)**2
  // is (-3,4), and times (1,2) gives (-11,-2); (2,1)**-2 is 1/(3,4) = (3,-4)/25 = (0.12,-0.16).
  const row rows[] = {
      {8, 0, 2, 2, -4, 0},
      {8, 0, 2, -1, 0, -0.5},
      {8, 3, 0, 2, 9, 0},
      {8, 0, 0, 5, 0, 0},
      {16, 1, 1, 2, 0, 2},
      {16, 1, 1, -1, 0.5, -0.5},
      {16, 0, 1, 3, 0, -1},
      {16, 0, 1, -3, 0, 1},
      {16, 0, 1, 4, 1, 0},
      {16, 0, 1, -2, -1, 0},
      {16, 0, 2, -2, -0.25, 0},
      {16, 2, 0, -2, 0.25, 0},
      {16, 1, 2, 3, -11, -2},
      {16, 3, 1, 2, 8, 6},
      {16, 2, 1, -2, 0.12, -0.16},
      {16, 1, 3, -1, 0.1, -0.3},
      {16, 1, 3, 5, 316, -12},
      {16, -1, 1, 4, -4, 0},
      {16, 2, 3, 0, 1, 0},
  };
  for (const auto& r : rows) {
    const typed_constant result = power(complex_constant(r.re, r.im, r.size), r.n, 'C', r.size);
    SCOPED_TRACE("C" + std::to_string(r.size) + " (" + std::to_string(r.re) + "," + std::to_string(r.im) + ")**" +
                 std::to_string(r.n));
    // The bound grows with the result: 1e-12 around zero, about 3.3e-10 for (316,-12). The size 8
    // rows have results that single precision holds exactly, so they meet it too.
    const double tolerance = 1e-12 * (1 + std::fabs(r.expected_re) + std::fabs(r.expected_im));
    EXPECT_NEAR(real_part(result, r.size), r.expected_re, tolerance);
    EXPECT_NEAR(imaginary_part(result, r.size), r.expected_im, tolerance);
    EXPECT_TRUE(zero_from(result, r.size));
  }
  // An exponent of 1 copies the value as it is.
  const typed_constant c = complex_constant(0.1, 0.7);
  // Neither 0.1 nor 0.7 is exact in binary, so comparing bytes would expose arithmetic that
  // altered the value.
  EXPECT_TRUE(test::same_bytes(power(c, 1, 'C', 16), c));
}

TEST(ConstantPower, HugeComplexExponentEnds) {
  // The ratio method steps once per unit of the exponent; once the parts overflow, nothing changes
  // any more and the remaining steps are skipped.
  const typed_constant result = power(complex_constant(1, 1), largest, 'C', 16);
  // The test asks only for a non-finite part, because once infinities are combined a part may be
  // infinite or not a number.
  EXPECT_FALSE(std::isfinite(real_part(result)));
  EXPECT_FALSE(std::isfinite(imaginary_part(result)));
  const typed_constant inverse = power(complex_constant(3, 4, 8), smallest, 'C', 8);
  EXPECT_FALSE(std::isfinite(real_part(inverse, 8)));
  EXPECT_FALSE(std::isfinite(imaginary_part(inverse, 8)));
}

TEST(ConstantPower, UnacceptedLettersAndSizes) {
  struct row {
    type_letter letter;
    int32_t size;
  };
  const row rows[] = {{'L', 4}, {'I', 8}, {'I', 3}, {'R', 2}, {'C', 4}, {'X', 4}};
  for (const auto& r : rows) {
    typed_constant result = filled_constant();
    // The flags start true and the result filled, so the test proves that a refusal clears both
    // flags and writes no result bytes.
    bool valid = true, ok = true;
    const_int_power(int_constant(2), 3, r.letter, r.size, valid, ok, result);
    EXPECT_FALSE(valid) << r.letter << r.size;
    EXPECT_FALSE(ok) << r.letter << r.size;
    EXPECT_TRUE(test::same_bytes(result, filled_constant()));
  }
}

TEST(ConstantPower, ComplexHalves) {
  typed_constant value = filled_constant();
  complex_join_single(1.5f, -2.0f, value);
  float re = 0, im = 0;
  complex_split_single(value, re, im);
  EXPECT_EQ(re, 1.5f);
  EXPECT_EQ(im, -2.0f);
  // Two floats take bytes 0 to 7, so byte 8 must still hold the fill; after the double join the
  // same holds for byte 16.
  EXPECT_EQ(value.bytes[8], 0xAB);
  complex_join_double(0.25, 8.0, value);
  double dre = 0, dim = 0;
  complex_split_double(value, dre, dim);
  EXPECT_EQ(dre, 0.25);
  EXPECT_EQ(dim, 8.0);
  EXPECT_EQ(value.bytes[16], 0xAB);
}

}  // namespace
}  // namespace lor
