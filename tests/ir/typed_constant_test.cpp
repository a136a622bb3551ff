/*
 * Checks conversion, folding, literal reading and complex splitting of typed constants, whose type
 * letter and byte size travel as arguments beside the byte buffer. Tables of rows feed many of the
 * tests: operands come from the builders, the call writes a value and a success flag, and the
 * readers judge both. Outputs often start full of 0xAB, which tells a cleared byte from one never
 * written and shows that a refused operation left the buffer alone. In the table loops the flag
 * starts as the opposite of the expected answer, so a call that did not set it would be noticed.
 */
#include "ir/typed_constant.hpp"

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

// A value with garbage behind it, so that every conversion must clear what lies behind the result.
typed_constant with_garbage_behind(const typed_constant& v, int32_t size) {
  // Only the first size bytes come from v, so a one-byte value has 0xAB from byte 1 up to the end.
  // The size must not exceed the buffer, since the loop does not check it.
  typed_constant g = filled_constant();
  for (int32_t i = 0; i < size; ++i) g.bytes[i] = v.bytes[i];
  return g;
}

// The bits are cut to from_size when stored, so 0xFF of size 1 means -1 under 'I' and 255 under
// 'L'. An 'L' result with its top bit set is listed as a negative number, because the reader
// always sign-extends.
struct integer_conversion {
  type_letter from;
  int32_t from_size;
  std::int64_t bits;
  type_letter to;
  int32_t to_size;
  std::int64_t expected;  // the result's bytes read as the to size, sign-extended
};

// The source letter alone decides the extension: the byte 0xFF from 'L' becomes 255 even for an
// 'I' target, and 0x8000 from 'I' becomes 0xFFFF8000 even for an 'L' target. Narrowing keeps the
// low bytes: 300 is 0x12C, and its low byte 0x2C is 44.
TEST(TypedConstant, IntegerConversionsExtendByLetterAndCutToSize) {
  const integer_conversion rows[] = {
      {'I', 1, 0xFF, 'I', 4, -1},
      {'L', 1, 0xFF, 'L', 4, 255},
      {'L', 1, 0xFF, 'I', 4, 255},
      {'I', 2, 0x8000, 'L', 4, -32768},
      {'I', 4, 300, 'I', 1, 44},
      {'I', 4, 40000, 'I', 2, 40000 - 65536},
      {'L', 4, 0xFFFFFFFF, 'I', 2, -1},
  };
  for (const auto& row : rows) {
    // The garbage begins right behind the source, so a conversion that read four bytes of a
    // one-byte 0xFF would see 0xABABABFF.
    typed_constant v = with_garbage_behind(int_constant(row.bits, row.from_size), row.from_size);
    bool ok = false;
    const_convert(v, row.from, row.from_size, row.to, row.to_size, ok);
    SCOPED_TRACE(std::string(1, row.from) + std::to_string(row.from_size) + "->" + row.to +
                 std::to_string(row.to_size));
    ASSERT_TRUE(ok);
    EXPECT_EQ(int_of(v, row.to_size), row.expected);
    EXPECT_TRUE(zero_from(v, row.to_size));
  }
}

// Two edges matter in the table. 2147483647.9 still fits, since dropping the fraction leaves the
// largest integer, while 3.0e9 gives the smallest integer even for 'L', although 32 unsigned bits
// could hold it.
TEST(TypedConstant, RealsAndIntegersConvertBothWays) {
  struct row {
    double real;
    type_letter to;
    int32_t expected;
  };
  // Truncation toward zero; out of the 32-bit range, and NaN, give the x86 result, the smallest integer.
  const row to_integer[] = {
      {2.9, 'I', 2},
      {-2.9, 'I', -2},
      {3.0e9, 'I', smallest},
      {-3.0e9, 'I', smallest},
      {std::nan(""), 'I', smallest},
      {3.0e9, 'L', smallest},
      {2147483647.9, 'I', largest},
  };
  for (const auto& r : to_integer) {
    typed_constant v = real_constant(r.real);
    bool ok = false;
    // The conversion works in place, so the value must afterwards be read with the target's size
    // and no longer with the source's.
    const_convert(v, 'R', 8, r.to, 4, ok);
    ASSERT_TRUE(ok) << r.real;
    EXPECT_EQ(int_of(v), r.expected) << r.real;
  }

  // The same 32 set bits are 4294967295 as 'L' and -1 as 'I'. A double holds both exactly, so an
  // exact comparison is right.
  typed_constant v = int_constant(0xFFFFFFFF);
  bool ok = false;
  const_convert(v, 'L', 4, 'R', 8, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_of(v), 4294967295.0);
  v = int_constant(-1);
  const_convert(v, 'I', 4, 'R', 8, ok);
  EXPECT_EQ(real_of(v), -1.0);

  // 0.1 has no exact binary form, so the result must be the single nearest to it. Bytes 4 to 7
  // still belonged to the double and have to be cleared together with the garbage.
  v = with_garbage_behind(real_constant(0.1), 8);
  const_convert(v, 'R', 8, 'R', 4, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tc_load_real<float>(v, 0), 0.1f);
  EXPECT_TRUE(zero_from(v, 4));
}

TEST(TypedConstant, ComplexConversions) {
  bool ok = false;
  // A real becomes the real part with a zero imaginary part; the bytes behind are cleared.
  typed_constant v = with_garbage_behind(real_constant(1.5, 4), 4);
  const_convert(v, 'R', 4, 'C', 8, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(v, 8), 1.5);
  // These four bytes held 0xAB before the call, so a zero shows that the imaginary part was really
  // written.
  EXPECT_EQ(imaginary_part(v, 8), 0.0);
  EXPECT_TRUE(zero_from(v, 8));

  v = with_garbage_behind(real_constant(0.1, 4), 4);
  const_convert(v, 'R', 4, 'C', 16, ok);
  ASSERT_TRUE(ok);
  // Widening cannot bring back lost digits: the part is the single 0.1f as a double, which differs
  // from the double 0.1.
  EXPECT_EQ(real_part(v), static_cast<double>(0.1f));
  EXPECT_EQ(imaginary_part(v), 0.0);
  EXPECT_TRUE(zero_from(v, 16));

  v = with_garbage_behind(int_constant(-7), 4);
  const_convert(v, 'I', 4, 'C', 16, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(v), -7.0);
  EXPECT_EQ(imaginary_part(v), 0.0);

  // Both parts change precision.
  v = complex_constant(1.5, -2.25, 8);
  const_convert(v, 'C', 8, 'C', 16, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(v), 1.5);
  EXPECT_EQ(imaginary_part(v), -2.25);
  v = complex_constant(0.1, 0.2, 16);
  const_convert(v, 'C', 16, 'C', 8, ok);
  ASSERT_TRUE(ok);
  // Each half shrinks from 8 to 4 bytes, so the imaginary part moves from offset 8 to offset 4,
  // and bytes 8 to 15, which held it, must end as zero.
  EXPECT_EQ(tc_load_real<float>(v, 0), 0.1f);
  EXPECT_EQ(tc_load_real<float>(v, 4), 0.2f);
  EXPECT_TRUE(zero_from(v, 8));

  // To the real of half the size: the buffer stays as it is, the imaginary part behind the value.
  const typed_constant c = complex_constant(3.25, -1.0);
  v = c;
  const_convert(v, 'C', 16, 'R', 8, ok);
  ASSERT_TRUE(ok);
  // The real part already lies at offset 0 in the wanted size. Whoever uses the result must
  // therefore read 8 bytes only, as -1.0 still follows them.
  EXPECT_TRUE(test::same_bytes(v, c));
  // Any other target takes the real part.
  const_convert(v, 'C', 16, 'I', 4, ok);
  ASSERT_TRUE(ok);
  // v still held the whole complex before this conversion, because the previous one changed
  // nothing; 3.25 loses its fraction.
  EXPECT_EQ(int_of(v), 3);
  EXPECT_TRUE(zero_from(v, 4));
  v = c;
  const_convert(v, 'C', 16, 'R', 4, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tc_load_real<float>(v, 0), 3.25f);
  EXPECT_TRUE(zero_from(v, 4));
}

TEST(TypedConstant, UnsupportedConversionsLeaveTheValue) {
  struct row {
    type_letter from;
    int32_t from_size;
    type_letter to;
    int32_t to_size;
  };
  // Each row has an unsupported letter or size on at least one side. The row from 'C' 12 to 'R' 6
  // has the half-size relation that lets a complex pass unchanged to a real, and is refused all
  // the same.
  const row rows[] = {
      {'I', 3, 'I', 4}, {'I', 4, 'I', 8}, {'R', 2, 'R', 8}, {'X', 4, 'I', 4},
      {'I', 4, 'X', 4}, {'I', 4, 'C', 12}, {'C', 12, 'R', 6}, {'Z', 4, 'C', 8},
  };
  for (const auto& r : rows) {
    const typed_constant before = filled_constant();
    typed_constant v = before;
    bool ok = true;
    const_convert(v, r.from, r.from_size, r.to, r.to_size, ok);
    EXPECT_FALSE(ok) << r.from << r.from_size << "->" << r.to << r.to_size;
    EXPECT_TRUE(test::same_bytes(v, before)) << r.from << r.from_size << "->" << r.to << r.to_size;
  }
  // The same letter and size is always accepted and changes nothing.
  typed_constant v = filled_constant();
  // 'I' of size 8 is refused as a target in the table above, yet it passes when source and target
  // agree.
  bool ok = false;
  const_convert(v, 'I', 8, 'I', 8, ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(test::same_bytes(v, filled_constant()));
  // The complex conversion handles only the four letters.
  EXPECT_FALSE(const_convert_to_complex(v, 'X', 4, 'C', 8, ok));
  // The return value and the flag answer different questions: the return value tells whether the
  // letter is one this conversion handles, the flag whether it succeeded. An 'I' of size 3 is
  // handled and fails.
  EXPECT_TRUE(const_convert_to_complex(v, 'I', 3, 'C', 8, ok));
  EXPECT_FALSE(ok);
}

// The letter 'L' is the unsigned integer type, but as an operator 'L' shifts left and 'R' shifts
// right. ']' is greater-or-equal and '[' is less-or-equal. For a row with ok false the expected
// value is not looked at.
struct binary_row {
  type_letter letter;
  int32_t size;
  std::int64_t x;
  char op;
  std::int64_t y;
  bool ok;
  std::int64_t expected;  // read as the size, or as 'I' 4 for a comparison
};

TEST(TypedConstant, IntegerFoldingWrapsAndNeverTraps) {
  // Results are cut to the operand size: 100 + 100 is 200, or 0xC8, which reads as -56 in one
  // signed byte. The smallest integer divided by -1 would trap in an x86 division, so it needs its
  // own answer. For 'I' a negative shift count turns the direction round: 1 shifted left by -1 is
  // 1 shifted right by 1, which is 0.
  const binary_row rows[] = {
      {'I', 1, 100, '+', 100, true, -56},
      {'I', 4, largest, '+', 1, true, smallest},
      {'I', 4, smallest, '-', 1, true, largest},
      {'I', 4, 65536, '*', 65536, true, 0},
      {'I', 4, 7, '%', -2, true, 1},
      {'I', 4, -7, '%', 2, true, -1},
      {'I', 4, -7, '/', 2, true, -3},
      {'I', 4, 5, '/', 0, false, 0},
      {'I', 4, 5, '%', 0, false, 0},
      {'I', 4, smallest, '/', -1, true, smallest},
      {'I', 4, smallest, '%', -1, true, 0},
      {'I', 2, -32768, '/', -1, true, -32768},  // 32768 cut to two bytes
      {'I', 4, 1, 'L', -1, true, 0},
      {'I', 4, -8, 'R', 1, true, -4},
      {'I', 4, 1, 'L', 33, true, 2},
      {'I', 4, 1, 'L', smallest, true, 1},  // count 2^31 modulo 32 is 0
      {'I', 4, smallest, 'R', 31, true, -1},
      {'I', 1, 64, 'L', 1, true, -128},
      {'I', 4, 12, '&', 10, true, 8},
      {'I', 4, 12, '|', 10, true, 14},
      {'I', 4, 12, '^', 10, true, 6},
      {'I', 1, -1, '<', 1, true, 1},
      {'I', 4, 3, ']', 3, true, 1},
      {'I', 4, 3, '[', 2, true, 0},
      {'I', 4, 3, '!', 2, true, 1},
      {'I', 4, 3, '?', 2, false, 0},
      {'L', 1, 0xFF, '<', 1, true, 0},
      {'L', 4, 0x80000000, 'R', 31, true, 1},
      {'L', 4, 1, 'L', 0xFFFFFFFF, true, smallest},  // no reversal: the count is 31
      {'L', 4, 0xFFFFFFFF, '/', 2, true, largest},
      {'L', 4, 0xFFFFFFFF, '%', 10, true, 5},
      {'L', 4, 5, '/', 0, false, 0},
      {'L', 2, 0, '-', 1, true, -1},
      {'L', 4, 0xFFFFFFFF, '>', 1, true, 1},
  };
  for (const auto& r : rows) {
    typed_constant result = filled_constant();
    bool ok = !r.ok;
    const_fold_binary(int_constant(r.x, r.size), r.op, int_constant(r.y, r.size), r.letter, r.size, ok, result);
    SCOPED_TRACE(std::string(1, r.letter) + std::to_string(r.size) + " " + std::to_string(r.x) + r.op +
                 std::to_string(r.y));
    ASSERT_EQ(ok, r.ok);
    if (!ok) {
      // A refused folding must not touch the result, so the fill pattern has to be complete.
      EXPECT_TRUE(test::same_bytes(result, filled_constant()));
      continue;
    }
    // A comparison gives a four-byte 0 or 1 whatever the operands' size; the other operators
    // answer in the operands' own size. Reading the one-byte -1 < 1 as one byte would leave three
    // result bytes unchecked.
    const bool comparison = std::string("<>[]=!").find(r.op) != std::string::npos;
    const int32_t size = comparison ? 4 : r.size;
    EXPECT_EQ(int_of(result, size), r.expected);
    EXPECT_TRUE(zero_from(result, size));
  }
}

TEST(TypedConstant, RealAndComplexFolding) {
  bool ok = false;
  typed_constant result = filled_constant();
  const_fold_binary(real_constant(1.0), '/', real_constant(0.0), 'R', 8, ok, result);
  EXPECT_FALSE(ok);
  // -0.0 has its sign bit set, so a search for all-zero bytes would miss it. It compares equal to
  // 0.0 and must be refused as a divisor too.
  const_fold_binary(real_constant(1.0), '/', real_constant(-0.0), 'R', 8, ok, result);
  EXPECT_FALSE(ok);
  // Nothing has been folded since the fill, so one comparison covers both refused divisions.
  EXPECT_TRUE(test::same_bytes(result, filled_constant()));
  const_fold_binary(real_constant(2.0), '<', real_constant(3.0), 'R', 8, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(int_of(result), 1);
  EXPECT_TRUE(zero_from(result, 4));
  const_fold_binary(real_constant(2.0, 4), ']', real_constant(3.0, 4), 'R', 4, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(int_of(result), 0);
  // Single precision rounds to single.
  const_fold_binary(real_constant(0.1, 4), '+', real_constant(0.2, 4), 'R', 4, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tc_load_real<float>(result, 0), 0.1f + 0.2f);
  // The flag is still true from the sum, so only the call itself can have made it false for the
  // remainder.
  const_fold_binary(real_constant(5.0), '%', real_constant(2.0), 'R', 8, ok, result);
  EXPECT_FALSE(ok);
  const_fold_binary(real_constant(5.0), 'L', real_constant(2.0), 'R', 8, ok, result);
  EXPECT_FALSE(ok);

  result = filled_constant();
  // (1+2i)(3+4i) is (3-8) + (4+6)i, that is -5+10i. Such small whole numbers are exact in single
  // precision.
  const_fold_binary(complex_constant(1, 2, 8), '*', complex_constant(3, 4, 8), 'C', 8, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(result, 8), -5.0);
  EXPECT_EQ(imaginary_part(result, 8), 10.0);
  EXPECT_TRUE(zero_from(result, 8));
  // Multiplying by the conjugate gives (3+8)/25 and (6-4)/25. These fractions are not exact in
  // binary, so the check allows a few units in the last place.
  const_fold_binary(complex_constant(1, 2), '/', complex_constant(3, 4), 'C', 16, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(real_part(result), 11.0 / 25.0);
  EXPECT_DOUBLE_EQ(imaginary_part(result), 2.0 / 25.0);
  const_fold_binary(complex_constant(1, 2), '-', complex_constant(3, 5), 'C', 16, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(result), -2.0);
  EXPECT_EQ(imaginary_part(result), -3.0);
  // The reference is the last difference and not the fill pattern, since the refused division
  // below must keep whatever the result held before.
  const typed_constant kept = result;
  const_fold_binary(complex_constant(1, 1, 8), '/', complex_constant(0, 0, 8), 'C', 8, ok, result);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(test::same_bytes(result, kept));
  // Equality needs both parts; complexes have no order.
  const_fold_binary(complex_constant(1, 2), '=', complex_constant(1, 3), 'C', 16, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(int_of(result), 0);
  const_fold_binary(complex_constant(1, 2), '!', complex_constant(1, 3), 'C', 16, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(int_of(result), 1);
  const_fold_binary(complex_constant(1, 2), '<', complex_constant(1, 3), 'C', 16, ok, result);
  EXPECT_FALSE(ok);
  const_fold_binary(complex_constant(1, 2), '+', complex_constant(1, 3), 'C', 12, ok, result);
  EXPECT_FALSE(ok);
}

TEST(TypedConstant, UnaryFolding) {
  struct real_row {
    char op;
    double x, expected;
  };
  // 'N' rounds halves away from zero: -2.5 gives -3.0, where rounding half to even would give
  // -2.0. 'T' drops the fraction, so both 2.5 and -2.5 move toward zero.
  const real_row reals[] = {
      {'N', -2.5, -3.0}, {'N', 2.5, 3.0}, {'N', 2.4, 2.0}, {'N', -0.4, -0.0},
      {'T', -2.5, -2.0}, {'T', 2.5, 2.0}, {'-', 1.5, -1.5}, {'S', 2.25, 1.5},
  };
  for (const auto& r : reals) {
    typed_constant result = filled_constant();
    bool ok = false;
    const_fold_unary(r.op, real_constant(r.x), 'R', 8, ok, result);
    ASSERT_TRUE(ok) << r.op << r.x;
    EXPECT_EQ(real_of(result), r.expected) << r.op << r.x;
    EXPECT_TRUE(zero_from(result, 8));
  }
  bool ok = false;
  typed_constant result;
  const_fold_unary('S', real_constant(2.0, 4), 'R', 4, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(tc_load_real<float>(result, 0), std::sqrt(2.0f));

  // 128 does not fit in a signed byte and wraps back to 0x80, which is -128. The smallest
  // four-byte integer behaves the same way.
  const_fold_unary('-', int_constant(-128, 1), 'I', 1, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(int_of(result, 1), -128);
  const_fold_unary('-', int_constant(smallest), 'I', 4, ok, result);
  EXPECT_EQ(int_of(result), smallest);
  const_fold_unary('~', int_constant(5, 2), 'I', 2, ok, result);
  EXPECT_EQ(int_of(result, 2), -6);
  EXPECT_TRUE(zero_from(result, 2));
  const_fold_unary('~', int_constant(0, 1), 'L', 1, ok, result);
  ASSERT_TRUE(ok);
  // Four bytes are read on purpose: the complement of 0 must stop at the first byte and not come
  // out as 0xFFFFFFFF.
  EXPECT_EQ(tc_load_bits(result, 0, 4), 0xFFu);
  const_fold_unary('-', complex_constant(1, -2, 8), 'C', 8, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_part(result, 8), -1.0);
  EXPECT_EQ(imaginary_part(result, 8), 2.0);

  const typed_constant before = filled_constant();
  struct refused_row {
    char op;
    type_letter letter;
    int32_t size;
  };
  // The first four rows pair a known type with an operator it does not take, such as minus on the
  // unsigned 'L'. The last two have a size or a letter that is not supported.
  const refused_row refused[] = {{'-', 'L', 4},  {'T', 'I', 4}, {'~', 'R', 8},
                                 {'S', 'C', 16}, {'-', 'R', 2}, {'-', 'X', 4}};
  for (const auto& r : refused) {
    result = before;
    ok = true;
    const_fold_unary(r.op, int_constant(3), r.letter, r.size, ok, result);
    EXPECT_FALSE(ok) << r.op << r.letter << r.size;
    EXPECT_TRUE(test::same_bytes(result, before));
  }
}

TEST(TypedConstant, RealLiteralText) {
  struct row {
    const char* text;
    int32_t size;
    double expected;
  };
  // 'd' and 'q' in either case mark a decimal exponent as 'e' does, so "2.5Q-1" is 2.5 times a
  // tenth. For size 4 the expected value is the rounded single, because the reader widens it to a
  // double.
  const row rows[] = {{"1.5d2", 8, 150.0}, {"1.5D2", 8, 150.0}, {"2.5q1", 8, 25.0}, {"2.5Q-1", 8, 0.25},
                      {"0.1", 4, static_cast<double>(0.1f)}, {"1.25e1", 4, 12.5}};
  for (const auto& r : rows) {
    typed_constant result = filled_constant();
    bool ok = false;
    const_from_text(cs(r.text), 'R', r.size, ok, result);
    ASSERT_TRUE(ok) << r.text;
    EXPECT_EQ(real_of(result, r.size), r.expected) << r.text;
    EXPECT_TRUE(zero_from(result, r.size));
  }
  // Only the first 255 characters are read.
  const std::string long_text = "1" + std::string(299, '0');
  // The text is a 1 with 299 zeros. Its first 255 characters are the 1 and 254 zeros, hence 1e254.
  typed_constant result;
  bool ok = false;
  const_from_text(cs(long_text.c_str()), 'R', 8, ok, result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(real_of(result), 1e254);
  // The text ends at its length, not at a terminator.
  const_from_text(cs("12345", 2), 'R', 8, ok, result);
  EXPECT_EQ(real_of(result), 12.0);

  // Integers and complexes are refused even where the text is a valid real; a complex does not get
  // a zero imaginary part here.
  for (const auto& [letter, size] : {std::pair{'I', 4}, std::pair{'L', 4}, std::pair{'R', 2}, std::pair{'C', 8}}) {
    result = filled_constant();
    ok = true;
    const_from_text(cs("1.5"), letter, size, ok, result);
    EXPECT_FALSE(ok) << letter << size;
    EXPECT_TRUE(test::same_bytes(result, filled_constant()));
  }
}

TEST(TypedConstant, ComplexHalvesSplitAndJoin) {
  const typed_constant c = complex_constant(1.5, -4.0);
  typed_constant re = filled_constant(), im = filled_constant();
  // The size given to split and join is that of one half, so the whole complex takes 16 bytes.
  const int32_t n = 8;
  const_complex_split(c, n, re, im);
  EXPECT_EQ(real_of(re), 1.5);
  EXPECT_EQ(real_of(im), -4.0);
  EXPECT_EQ(re.bytes[8], 0xAB);  // only n bytes are copied
  typed_constant joined = filled_constant();
  // The halves go in swapped, so that a join which mixed up its two arguments would be seen.
  const_complex_join(im, re, n, joined);
  EXPECT_EQ(real_part(joined), -4.0);
  EXPECT_EQ(imaginary_part(joined), 1.5);
  // Byte 16 is the first one behind the two joined halves; a join does not clear the rest as a
  // conversion does.
  EXPECT_EQ(joined.bytes[16], 0xAB);
}

}  // namespace
}  // namespace lor
