/*
 * Checks how digits, characters and C integer literals become values, how integers are narrowed
 * and combined bit by bit, and how bytes move between buffers and integers. Several of the
 * functions change an argument in place or report through references, so the loops pass fresh
 * local copies of the row's values and compare them after the call. The global switch block alters
 * byte order, clamping and the sign of plain chars, which makes it an unseen input of these calls.
 */
#include "ir/value_store.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/switch_block.hpp"
#include "ir/typed_constant_support.hpp"

namespace lor {
namespace {

using namespace lor::test;

using test::largest;
using test::smallest;

// The switches are reset on both sides of a test: before it, so that it starts from the defaults,
// and after it, because some tests set a switch and leave it set.
class ValueStore : public ::testing::Test {
 protected:
  void SetUp() override { switch_block_reset(); }
  void TearDown() override { switch_block_reset(); }
};

// A given size of 0 asks for a size chosen from the digits. The size used is checked for refused
// rows too, the words only for accepted ones. word0 holds the low 32 bits and word1 the next 32.
struct digits_row {
  const char* digits;
  int32_t radix;
  int32_t size;           // given
  bool ok;
  int32_t size_used;
  std::uint32_t word0, word1;
};

TEST_F(ValueStore, BasedDigits) {
  // Nine hexadecimal digits make 36 bits; the next step is 64, and the limit brings the size to
  // 32. In radix 65536 each character takes 16 bits, so "AB" is 0x00410042, while radix 256 packs
  // it into 0x4142. Sizes 1 and 2 cut the value, but size 4 keeps the bits that ran into the
  // second word.
  const digits_row rows[] = {
      {"1F", 16, 4, true, 4, 31, 0},
      {"1f", 16, 4, true, 4, 31, 0},
      {"777", 8, 2, true, 2, 511, 0},
      {"12", 8, 1, true, 1, 10, 0},
      {"101", 2, 4, true, 4, 5, 0},
      {"2", 2, 4, false, 4, 0, 0},
      {"8", 8, 4, false, 4, 0, 0},
      {"G", 16, 4, false, 4, 0, 0},
      {"12", 10, 4, false, 4, 0, 0},
      // Sizes chosen from the digits: count x bits rounded to 4, then 4, 8, 16, 32, 64, at most 32.
      {"FF", 16, 0, true, 8, 0xFF, 0},
      {"1", 2, 0, true, 4, 1, 0},
      {"123456789", 16, 0, true, 32, 0x23456789, 1},
      // Octal digits cross the word boundary: the 33-bit value 2^33 - 1.
      {"77777777777", 8, 4, true, 4, 0xFFFFFFFF, 1},
      {"60000000000", 8, 8, true, 8, 0x80000000, 1},
      {"AB", 65536, 4, true, 4, 0x410042, 0},
      {"AB", 256, 2, true, 2, 0x4142, 0},
      {"AB", 256, 40, true, 32, 0x4142, 0},
      // A size below 4 narrows; 3 is no integer size.
      {"1FF", 16, 1, true, 1, 0xFF, 0},
      {"123456", 16, 3, false, 3, 0x123456, 0},
  };
  for (const auto& r : rows) {
    typed_constant value = test::filled_constant();
    // The size is both input and output, so the call needs a copy it may change.
    int32_t size = r.size;
    const int32_t count = static_cast<int32_t>(std::strlen(r.digits));
    const bool ok = const_based_digits(value, size, r.digits, count, r.radix);
    SCOPED_TRACE(std::string(r.digits) + " radix " + std::to_string(r.radix) + " size " + std::to_string(r.size));
    ASSERT_EQ(ok, r.ok);
    EXPECT_EQ(size, r.size_used);
    if (!ok) continue;
    EXPECT_EQ(tc_word(value, 0), r.word0);
    EXPECT_EQ(tc_word(value, 1), r.word1);
    // No row needs more than two words, so everything from byte 8 on must have been cleared of the
    // fill pattern.
    EXPECT_TRUE(zero_from(value, 8));
  }
  // One character of byte value 255, as a one-byte value, is -1.
  typed_constant value;
  int32_t size = 1;
  const char ff[] = {static_cast<char>(0xFF)};
  ASSERT_TRUE(const_based_digits(value, size, ff, 1, 256));
  EXPECT_EQ(int_of(value, 1), -1);
  EXPECT_TRUE(zero_from(value, 1));
  // Digits beyond the eight words are dropped; a bad digit is still refused.
  const std::string wide = "1" + std::string(64, '0');
  // 65 hexadecimal digits are 260 bits. The leading 1 lies above the 256 bits kept, so the value
  // left is zero.
  size = 32;
  ASSERT_TRUE(const_based_digits(value, size, wide.c_str(), static_cast<int32_t>(wide.size()), 16));
  EXPECT_TRUE(zero_from(value, 0));
  const std::string bad = "Z" + std::string(64, '0');
  // The 'Z' stands in the dropped place, which shows that digits are checked even where they no
  // longer count.
  EXPECT_FALSE(const_based_digits(value, size, bad.c_str(), static_cast<int32_t>(bad.size()), 16));
  // No digits: no value.
  size = 0;
  EXPECT_FALSE(const_based_digits(value, size, "", 0, 16));
}

TEST_F(ValueStore, CharacterValues) {
  typed_constant value;
  // The first character goes to the most significant byte of the word, which is byte 3 here, and
  // the fill character takes the low bytes that are left.
  ASSERT_TRUE(const_from_characters(value, 4, "AB", 2, ' '));
  EXPECT_EQ(value.bytes[3], 'A');
  EXPECT_EQ(value.bytes[2], 'B');
  EXPECT_EQ(value.bytes[1], ' ');
  EXPECT_EQ(value.bytes[0], ' ');
  EXPECT_TRUE(zero_from(value, 4));

  // Each word is filled from its top: "ABCD" makes 0x41424344, and 'E' starts the second word at
  // byte 7, with the fill reaching down to byte 4.
  ASSERT_TRUE(const_from_characters(value, 8, "ABCDE", 5, '\0'));
  EXPECT_EQ(tc_word(value, 0), 0x41424344u);
  EXPECT_EQ(value.bytes[7], 'E');
  EXPECT_EQ(value.bytes[4], 0);

  // More characters than the size: the size wins; the size is at most 32.
  const std::string many(40, 'x');
  ASSERT_TRUE(const_from_characters(value, 2, "ABC", 3, ' '));
  ASSERT_TRUE(const_from_characters(value, 40, many.c_str(), 40, ' '));
  EXPECT_EQ(value.bytes[31], 'x');

  // Below four bytes the characters stay in the value's own bytes, the first most significant.
  ASSERT_TRUE(const_from_characters(value, 1, "A", 1, ' '));
  EXPECT_EQ(int_of(value, 1), 'A');
  EXPECT_TRUE(zero_from(value, 1));
  ASSERT_TRUE(const_from_characters(value, 2, "AB", 2, ' '));
  EXPECT_EQ(int_of(value, 2), 0x4142);
  // The character 0xFF is the upper byte and the fill 0xFE the lower, which together read as -2.
  ASSERT_TRUE(const_from_characters(value, 2, "\xff", 1, '\xfe'));
  EXPECT_EQ(int_of(value, 2), static_cast<int16_t>(0xFFFE));
  EXPECT_FALSE(const_from_characters(value, 3, "ABC", 3, ' '));

  // With the order swapped the first character is the least significant: 'A' is 0x41, 'B' is 0x42,
  // and the fill 0x2E takes the upper half. A single byte has no order, so the one-character value
  // stays the same.
  switch_block.byte_order_swapped = 1;
  ASSERT_TRUE(const_from_characters(value, 4, "AB", 2, '.'));
  EXPECT_EQ(tc_word(value, 0), 0x2E2E4241u);
  ASSERT_TRUE(const_from_characters(value, 1, "A", 1, ' '));
  EXPECT_EQ(int_of(value, 1), 'A');
}

// The size is the smallest of 1, 2, 4 and 8 bytes that holds the magnitude without its sign, and
// top_bit is the highest bit within that size. For a literal that is too big, both describe the
// low 64 bits: 2^64 + 5 leaves 5 and so size 1.
struct literal_row {
  const char* text;
  bool too_big;
  int32_t size;
  bool top_bit;
  int32_t value;
  bool overflow;
};

TEST_F(ValueStore, CIntegerLiterals) {
  // The clamp follows the sign: 2147483648 is one too many and becomes the largest integer, while
  // -2147483648 just fits. In "1z" the 'z' still takes a decimal place, so the value is 1 * 10 +
  // 0.
  const literal_row rows[] = {
      {"0x7fffffff", false, 4, false, largest, false},
      {"0X7FFFFFFF", false, 4, false, largest, false},
      {"2147483648", false, 4, true, largest, true},
      {"-2147483648", false, 4, true, smallest, false},
      {"-2147483649", false, 4, true, smallest, true},
      {"4294967295u", false, 4, true, largest, true},
      {"-0x80000001", false, 4, true, smallest, true},
      {"0", false, 1, false, 0, false},
      {"0x", false, 1, false, 0, false},
      {"255UL", false, 1, true, 255, false},
      {"0x80", false, 1, true, 128, false},
      {"256lLuU", false, 2, false, 256, false},
      {"0177777", false, 2, true, 65535, false},
      {"09", false, 1, false, 9, false},       // digits are not checked against the radix
      {"1z", false, 1, false, 10, false},      // an unknown character counts as 0
      {"-1", false, 1, false, -1, false},
      {"0x100000000", false, 8, false, largest, true},
      {"18446744073709551615", false, 8, true, largest, true},
      // 2^64 and more: too big, and never a fitting value whatever its low 64 bits hold.
      {"18446744073709551616", true, 1, false, largest, true},
      {"18446744073709551621", true, 1, false, largest, true},
      {"-0x10000000080000000", true, 4, true, smallest, true},
      {"", false, 1, false, 0, false},
  };
  for (const auto& r : rows) {
    // Each flag starts wrong, and the size 0 and value 12345 occur in no row, so an output the
    // call did not set would fail.
    bool too_big = !r.too_big, top_bit = !r.top_bit, overflow = !r.overflow;
    int32_t size = 0, value = 12345;
    const_c_int_literal(r.text, static_cast<int32_t>(std::strlen(r.text)), too_big, size, top_bit, value, overflow);
    SCOPED_TRACE(r.text);
    EXPECT_EQ(too_big, r.too_big);
    EXPECT_EQ(size, r.size);
    EXPECT_EQ(top_bit, r.top_bit);
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(overflow, r.overflow);
  }
}

TEST_F(ValueStore, CIntegerLiteralsWithoutClamping) {
  switch_block.no_clamp = 1;
  struct row {
    const char* text;
    int32_t value;
  };
  // The low 32 bits, negated for '-'.
  const row rows[] = {{"2147483648", smallest}, {"4294967297", 1}, {"-4294967297", -1}, {"0x1FFFFFFFF", -1}};
  for (const auto& r : rows) {
    bool too_big, top_bit, overflow = false;
    int32_t size, value;
    const_c_int_literal(r.text, static_cast<int32_t>(std::strlen(r.text)), too_big, size, top_bit, value, overflow);
    // The overflow is reported although nothing is clamped: 4294967297 is 2^32 + 1 and leaves 1.
    EXPECT_TRUE(overflow) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
  }
}

TEST_F(ValueStore, NarrowingByCTypeAndByLetters) {
  c_type_node node;
  struct ctype_row {
    std::uint32_t kind, qualifiers;
    int32_t value, expected;
  };
  // Narrowing drops the high bits and then applies the sign: 200 - 256 is -56, 40000 - 65536 is
  // -25536, and 70000 - 65536 is 4464. Int, long and pointer are already 32 bits wide here and
  // keep the value.
  const ctype_row rows[] = {
      {ctype_char, 0, 200, -56},
      {ctype_char, ctype_qualifier_signed, 200, -56},
      {ctype_char, ctype_qualifier_unsigned, 300, 44},
      {ctype_char, ctype_qualifier_unsigned, -1, 255},
      {ctype_short, 0, 40000, -25536},
      {ctype_short, ctype_qualifier_unsigned, 70000, 4464},
      {ctype_int, ctype_qualifier_unsigned, -5, -5},
      {ctype_long, 0, 70000, 70000},
      {ctype_pointer, 0, 70000, 70000},
  };
  for (const auto& r : rows) {
    node.kind = r.kind;
    node.qualifiers = r.qualifiers;
    int32_t value = r.value;
    const_convert_by_ctype(value, &node);
    EXPECT_EQ(value, r.expected) << "kind " << r.kind << " value " << r.value;
  }
  // Only the first node counts.
  c_type_node pointer, base;
  pointer.kind = ctype_pointer;
  base.kind = ctype_char;
  pointer.next = &base;
  int32_t value = 300;
  // Had the char behind the pointer counted, 300 would have become 44.
  const_convert_by_ctype(value, &pointer);
  EXPECT_EQ(value, 300);
  // A null type is allowed and means no narrowing.
  const_convert_by_ctype(value, nullptr);
  EXPECT_EQ(value, 300);
  // Where plain chars are unsigned (-kunsigned), a plain char narrows as unsigned; signed char not.
  switch_block.plain_char_unsigned = 1;
  node.kind = ctype_char;
  node.qualifiers = 0;
  value = 200;
  const_convert_by_ctype(value, &node);
  EXPECT_EQ(value, 200);
  // The value is still 200 from the plain char, so the explicit signed qualifier is seen to win
  // over the switch.
  node.qualifiers = ctype_qualifier_signed;
  const_convert_by_ctype(value, &node);
  EXPECT_EQ(value, -56);
  switch_block.plain_char_unsigned = 0;

  struct letters_row {
    const char* pair;
    int32_t value, expected;
  };
  // The first letter is the source, the second the target. From 'I', 'Q' narrows to a signed byte
  // and 'H' to two signed bytes, while 'S' and 'D' keep the value. From 'L' or 'R' even 'Q'
  // changes nothing.
  const letters_row pairs[] = {{"IQ", 300, 44},       {"IQ", 200, -56}, {"IH", 300, 300}, {"IH", 40000, -25536},
                               {"IS", 40000, 40000},  {"ID", -7, -7},   {"LQ", 300, 300}, {"RQ", 300, 300}};
  for (const auto& p : pairs) {
    int32_t v = p.value;
    const_convert_by_letters(v, p.pair);
    EXPECT_EQ(v, p.expected) << p.pair << " " << p.value;
  }
}

TEST_F(ValueStore, IntegerBitOperators) {
  struct row {
    int32_t op, a, b, expected;
  };
  // Operators 1 and 2 shift left and right, 3 to 5 are and, or and exclusive or, and 6 clears in a
  // the bits set in b: 1100 without 1010 is 0100, or 4. A negative count reverses the shift,
  // counts are taken modulo 32, and an unknown operator gives 0.
  const row rows[] = {
      {1, 1, -1, 0},      {2, -8, 1, -4},         {6, 12, 10, 4},         {1, 1, 33, 2},
      {1, 3, 31, smallest}, {2, smallest, 31, -1}, {2, 1, -31, smallest}, {1, 5, smallest, 5},
      {3, 12, 10, 8},     {4, 12, 10, 14},        {5, 12, 10, 6},         {0, 12, 10, 0},
      {7, 12, 10, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(const_int_bitop(r.op, r.a, r.b), r.expected) << r.op << " " << r.a << " " << r.b;
}

TEST_F(ValueStore, BufferMoves) {
  std::uint8_t buffer[12] = {};
  const int32_t at = 3;
  // The offset need not be a multiple of four; the low byte comes first.
  const_store_by_letter(buffer, at, 0x12345678, 'L');
  EXPECT_EQ(buffer[3], 0x78);
  EXPECT_EQ(buffer[6], 0x12);
  // Only the low two bytes of 0x18000 are stored, so byte 5 keeps the 0x34 of the long before it.
  const_store_by_letter(buffer, at, 0x18000, 'S');
  EXPECT_EQ(buffer[3], 0x00);
  EXPECT_EQ(buffer[4], 0x80);
  EXPECT_EQ(buffer[5], 0x34);  // untouched
  const int32_t nine = 9;
  const_store_by_letter(buffer, nine, 0x1FF, 'C');
  EXPECT_EQ(buffer[9], 0xFF);
  EXPECT_EQ(buffer[10], 0x00);
  const_store_by_letter(buffer, nine, 0x77, 'X');
  EXPECT_EQ(buffer[9], 0xFF);

  int32_t value = 0;
  // A load by 'S' extends the sign, so 0x8000 becomes -32768, while a load by 'C' does not, so
  // 0xFF becomes 255.
  const_load_by_letter(buffer, at, value, 'S');
  EXPECT_EQ(value, -32768);
  const_load_by_letter(buffer, nine, value, 'C');
  EXPECT_EQ(value, 255);
  // Bytes 3 to 6 are now 00 80 34 12: the low half comes from the short, the high half from the
  // earlier long.
  const_load_by_letter(buffer, at, value, 'L');
  EXPECT_EQ(value, 0x12348000);
  // 'Q' is not a letter for loading, so the value of the previous load must remain.
  const_load_by_letter(buffer, at, value, 'Q');
  EXPECT_EQ(value, 0x12348000);

  int32_t words[3] = {-1, -1, -1};
  const int32_t two = 2;
  // Each byte becomes a word of its own without sign extension, so 0x80 gives 128. The third word
  // keeps -1, since the count is in bytes read and words written alike.
  bytes_to_words(buffer + 4, words, two);
  EXPECT_EQ(words[0], 0x80);
  EXPECT_EQ(words[1], 0x34);
  EXPECT_EQ(words[2], -1);

  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int32_t zero = 0, one = 1, five = 5;
  // The source comes first: five bytes move from offset 0 to offset 1 of the same array. A plain
  // forward loop would spread the first 1 over all five places.
  bytes_copy_at(bytes, zero, bytes, one, five);  // overlapping
  const std::uint8_t expected[8] = {1, 1, 2, 3, 4, 5, 7, 8};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

TEST_F(ValueStore, ModuleMark) {
  // The mark outlives a single test, so it is cleared first to give a known start and again at the
  // end.
  value_store_module_reset();
  EXPECT_FALSE(value_store_initialised());
  value_store_module_init();
  EXPECT_TRUE(value_store_initialised());
  value_store_module_reset();
  EXPECT_FALSE(value_store_initialised());
}

}  // namespace
}  // namespace lor
