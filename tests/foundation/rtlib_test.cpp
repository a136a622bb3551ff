/*
 * Checks the run-time helpers for blank-padded strings, C string conversion, memory fills, dynamic
 * arrays and 32-bit integers. Most string tests fill a buffer with '#' first, so a byte that still
 * holds '#' afterwards was not written. The length rules are given as tables of rows, with
 * expected texts that show padding and cutting. The dynamic array test needs a fresh heap, which
 * its fixture sets up before the test body runs.
 */
#include "foundation/rtlib.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "foundation/heap.hpp"

namespace {

using namespace lor;

std::string text(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

TEST(Rtlib, StrAssignPadsOrCuts) {
  struct row {
    int32_t dst_len;
    const char* src;
    int32_t src_len;
    const char* expected;
  };
  // A source length of -4 acts like 0 and gives a blank field, while a destination length of 0
  // writes nothing at all.
  const row rows[] = {
      {5, "AB", 2, "AB   "}, {5, "ABCDEFG", 7, "ABCDE"}, {3, "XYZ", 3, "XYZ"},
      {3, "XYZ", 0, "   "},  {3, "XYZ", -4, "   "},     {0, "XYZ", 3, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.expected);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    str_assign(buf, r.dst_len, r.src, r.src_len);
    EXPECT_EQ(text(buf, r.dst_len), r.expected);
    EXPECT_EQ(buf[r.dst_len], '#');  // nothing beyond the field
  }
  char overlap[] = "..ABCDE";
  str_assign(overlap, 5, overlap + 2, 5);  // destination before the source
  // Five bytes move two places down over "..ABCDE"; the last two places are not part of the field
  // and keep D and E.
  EXPECT_EQ(text(overlap, 7), "ABCDEDE");
}

// Each pair is checked under every mask 1..7 and in both orders.
TEST(Rtlib, StrCompareUnderBlankPadding) {
  struct row {
    const char* a;
    int32_t la;
    const char* b;
    int32_t lb;
    int32_t relation;  // of a to b
  };
  // The shorter operand compares as if it were filled up with blanks. "ABC" against "ABC D" meets
  // blank against blank, then blank against D, and so is less.
  const row rows[] = {
      {"ABC", 3, "ABC  ", 5, rel_equal},
      {"ABC", 3, "ABC D", 5, rel_less},
      {"ABC\t", 4, "ABC", 3, rel_less},  // a tail character below the blank
      {"ab", 2, "abc", 3, rel_less},
      {"", 0, "   ", 3, rel_equal},
      {"", 0, "", 0, rel_equal},
      {"ABD", 3, "ABC", 3, rel_greater},
      {"\xE9", 1, "A", 1, rel_greater},  // bytes compare unsigned
      {"AB\xE9", 3, "AB", 2, rel_greater},
  };
  // Swapping the operands turns less into greater and back, but leaves equal alone.
  auto mirror = [](int32_t rel) { return rel == rel_less ? rel_greater : rel == rel_greater ? rel_less : rel; };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + "|" + r.b);
    for (int32_t mask = 1; mask <= 7; ++mask) {
      // The mask is a set of accepted relations: rel_less joined with rel_equal asks for
      // less-or-equal. The result is true when the pair's own relation is in the set.
      EXPECT_EQ(str_compare(mask, r.a, r.la, r.b, r.lb), (mask & r.relation) != 0) << mask;
      EXPECT_EQ(str_compare(mask, cs(r.b, r.lb), cs(r.a, r.la)), (mask & mirror(r.relation)) != 0) << mask;
    }
  }
}

TEST(Rtlib, FixedStringAssignsAndCompares) {
  fixed_string<6> name;
  EXPECT_EQ(text(name.c, 6), "      ");
  name.assign("LOOP");
  EXPECT_EQ(text(name.c, 6), "LOOP  ");
  EXPECT_EQ(name.trimmed_length(), 4);
  EXPECT_TRUE(name.equals(cs("LOOP")));
  // The fifth character decides: the padded name has a blank there, the constant an S.
  EXPECT_FALSE(name.equals(cs("LOOPS")));
  counted_string d;
  desc_make(d, name.c, 1, 6);
  EXPECT_EQ(d.length(), 6);
  // The lengths are 6 and 7, yet the two are equal because only blanks differ.
  EXPECT_TRUE(str_compare(rel_equal, d, cs("LOOP   ")));
}

TEST(Rtlib, CStringConversions) {
  char buf[8];
  auto reset = [&] { std::memset(buf, '#', sizeof buf); };

  reset();
  str_copy_cstring("ABC", 3, buf, 1);  // room for the NUL only
  EXPECT_EQ(text(buf, 2), std::string("\0#", 2));
  reset();
  // The size counts the NUL, so 4 leaves room for three characters.
  str_copy_cstring("ABCDEFG", 7, buf, 4);
  EXPECT_EQ(text(buf, 5), std::string("ABC\0#", 5));
  reset();
  // Trailing blanks are copied as they are, not trimmed.
  str_copy_cstring("ABC  ", 5, buf, 8);
  EXPECT_EQ(text(buf, 7), std::string("ABC  \0#", 7));

  reset();
  // The result is the full source length, 5, though only 3 characters are stored; a result above
  // the destination length tells the caller that the text was cut.
  EXPECT_EQ(str_from_cstring("HELLO", buf, 3), 5);
  EXPECT_EQ(text(buf, 4), "HEL#");
  reset();
  EXPECT_EQ(str_from_cstring("HI", buf, 5), 2);
  EXPECT_EQ(text(buf, 5), "HI###");  // the rest is left as it was

  struct row {
    const char* src;
    int32_t buffer_size;
    int32_t dst_len;
    const char* blank;      // str_from_cstring_blank
    const char* nul_blank;  // str_from_cstring_nul_blank (NUL shown as '0')
  };
  // buffer_size counts the place of the NUL, so "HELLO" with size 3 yields only "HE".
  const row rows[] = {
      {"HI", 3, 5, "HI   ", "HI0  "},
      {"HELLO", 6, 5, "HELLO", "HELLO"},  // no room left for the NUL
      {"HELLO", 3, 5, "HE   ", "HE0  "},  // the source buffer ends first
      {"", 1, 3, "   ", "0  "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.blank);
    reset();
    str_from_cstring_blank(r.src, r.buffer_size, buf, r.dst_len);
    EXPECT_EQ(text(buf, r.dst_len + 1), std::string(r.blank) + "#");
    reset();
    str_from_cstring_nul_blank(r.src, r.buffer_size, buf, r.dst_len);
    std::string got = text(buf, r.dst_len + 1);
    // A NUL would end the expected literals early, so it is made visible before the compare.
    for (char& c : got) c = c == '\0' ? '0' : c;
    EXPECT_EQ(got, std::string(r.nul_blank) + "#");
  }
}

TEST(Rtlib, ByteAndWordFills) {
  unsigned char a[40];
  for (int i = 0; i < 40; ++i) a[i] = static_cast<unsigned char>(i);
  // The count of 4 includes the original group: 4 times 8 bytes fill a[0] to a[31], and a[32]
  // keeps its value.
  mem_replicate(a, 8, 4);  // the first 8 bytes into the next 24
  for (int i = 0; i < 32; ++i) EXPECT_EQ(a[i], i % 8) << i;
  EXPECT_EQ(a[32], 32);

  char s[] = "ABCDEF";
  // Each byte read is the one just written, so the A spreads over s[1] to s[4]. A memmove would
  // give "AABCDF" instead.
  mem_copy_bytes(s + 1, s, 4);  // forward, byte by byte
  EXPECT_STREQ(s, "AAAAAF");

  unsigned char b[12] = {};
  // Three bytes at a step of 4 land at offsets 0, 4 and 8.
  mem_fill_bytes_strided(b, 3, 4, 7);
  const unsigned char strided[12] = {7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b, strided, 12));
  mem_fill_bytes_strided(b, 3, 0, 9);
  mem_fill_bytes(b, 0, 9);
  EXPECT_EQ(0, std::memcmp(b, strided, 12));  // nothing written
  mem_fill_bytes(b + 1, 2, 5);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(b[2], 5);
  EXPECT_EQ(b[3], 0);

  int32_t w[6] = {};
  mem_fill_words(w, 2, -1);
  // The step is in bytes, not words: 8 bytes are two words, so w[2] and w[4] are set.
  mem_fill_words_strided(w + 2, 2, 8, 42);
  const int32_t expected[6] = {-1, -1, 42, 0, 42, 0};
  EXPECT_EQ(0, std::memcmp(w, expected, sizeof w));
}

class RtlibHeap : public ::testing::Test {
 protected:
  void SetUp() override { heap_init(); }
};

TEST_F(RtlibHeap, DynamicArraysLiveAtLevelZero) {
  dynarray_descriptor d;
  Lqqmrk();
  dynarray_allocate(d, 4, 1, 10);
  ASSERT_NE(d.addr, nullptr);
  EXPECT_EQ(heap_block_words(d.addr), 6u);  // 40 bytes
  EXPECT_EQ(d.lo, 1);
  EXPECT_EQ(d.hi, 10);
  heap_release();
  dynarray_free(d);  // a level-0 block: freed after the release without a stop
  EXPECT_EQ(d.addr, nullptr);
  EXPECT_EQ(d.lo, 0);
  EXPECT_EQ(d.hi, -1);

  dynarray_allocate_words(d, 3, 0, 4);
  ASSERT_NE(d.addr, nullptr);
  // Five elements of 3 words are 15 words, and the block counts one more.
  EXPECT_EQ(heap_block_words(d.addr), 16u);
  dynarray_free(d);

  // A lower bound above the upper one gets no block but keeps its bounds; freeing it is allowed
  // and resets them to 0 and -1.
  dynarray_allocate(d, 8, 5, 4);  // empty
  EXPECT_EQ(d.addr, nullptr);
  EXPECT_EQ(d.lo, 5);
  EXPECT_EQ(d.hi, 4);
  dynarray_free(d);
  EXPECT_EQ(d.lo, 0);
  EXPECT_EQ(d.hi, -1);

  // A size product beyond 32 bits is not wrapped into a small block: the heap refuses it.
  heap_tolerate_next_failure();
  // The bounds give 2^30 + 1 elements of 2^30 bytes, about 2^60 bytes in all; cut to 32 bits, the
  // product would be just 2^30.
  dynarray_allocate(d, 1 << 30, 0, 1 << 30);
  EXPECT_EQ(d.addr, nullptr);
}

TEST(Rtlib, IntegerHelpers) {
  // The magnitude 2147483648 has no 32-bit form, so the value comes back unchanged and a caller
  // cannot rely on a result of zero or more.
  EXPECT_EQ(int_abs(INT32_MIN), INT32_MIN);
  EXPECT_EQ(int_abs(-7), 7);
  EXPECT_EQ(int_abs(7), 7);
  EXPECT_EQ(int_max(-3, 2), 2);
  EXPECT_EQ(int_min(-3, 2), -3);
}

}  // namespace
