/*
 * Checks bit sets kept as plain arrays of 32-bit words, then a buffer of characters stored one per
 * word and a dump of integers to a listing unit. A vector owns the storage and the functions under
 * test receive its data pointer and a count of words, not of bits. Members are compared either as
 * raw words, which pins the layout, or as the sorted list that the helper builds by repeated
 * search. The operation tests are tables of rows run by one loop, so a new case is usually just a
 * new row.
 */
#include "foundation/bitset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

using words = std::vector<bit_word>;

// The members of a vector in rising order, found by walking bitset_next from -1.
std::vector<int32_t> members(const words& v) {
  std::vector<int32_t> out;
  const int32_t n = static_cast<int32_t>(v.size());
  // The search is strictly above its argument, so feeding m back moves on, and starting at -1 lets
  // member 0 be found. A negative answer ends the walk.
  for (int32_t m = bitset_next(v.data(), -1, n); m >= 0; m = bitset_next(v.data(), m, n)) out.push_back(m);
  return out;
}

TEST(Bitset, BitLayoutAcrossWords) {
  words v(2, 0);
  bitset_add(v.data(), 33);
  // Member 33 lies in word 33 / 32 = 1 at bit 33 % 32 = 1, hence the value 2.
  EXPECT_EQ(v, (words{0, 2}));
  bitset_add(v.data(), 0);
  bitset_add(v.data(), 31);
  EXPECT_EQ(v, (words{0x80000001u, 2}));
  EXPECT_TRUE(bitset_test(v.data(), 31, 2));
  EXPECT_FALSE(bitset_test(v.data(), 32, 2));
  bitset_remove(v.data(), 31);
  bitset_remove(v.data(), 30);  // clearing a clear bit changes nothing
  EXPECT_EQ(v, (words{1, 2}));
}

TEST(Bitset, SmallSetsClearEveryOtherBit) {
  struct row {
    // Lambdas without captures convert to this pointer type, which lets makers with one to four
    // members share a table.
    void (*make)(bit_word*, int32_t);
    std::vector<int32_t> expect;
  };
  // The pair is given high member first and the triple names 64 twice, so neither argument order
  // nor repetition may change the set.
  const row rows[] = {
      {[](bit_word* v, int32_t n) { bitset_singleton(v, 40, n); }, {40}},
      {[](bit_word* v, int32_t n) { bitset_pair(v, 95, 3, n); }, {3, 95}},
      {[](bit_word* v, int32_t n) { bitset_triple(v, 64, 1, 64, n); }, {1, 64}},
      {[](bit_word* v, int32_t n) { bitset_quad(v, 0, 31, 32, 63, n); }, {0, 31, 32, 63}},
  };
  for (const row& r : rows) {
    // Starting from full words makes a bit that the maker fails to clear show up as an extra
    // member.
    words v(3, 0xFFFFFFFFu);
    r.make(v.data(), 3);
    EXPECT_EQ(members(v), r.expect);
  }
}

TEST(Bitset, WordOperations) {
  const words b{0x0000FFFFu, 0xF0F0F0F0u};
  const words c{0x00FF00FFu, 0xFF000000u};
  const words d{0x80000000u, 0x00000001u};
  struct row {
    const char* what;
    // Takes three sources for the sake of gen_kill; the other rows ignore the operands they do not
    // need.
    void (*op)(bit_word*, const bit_word*, const bit_word*, const bit_word*, int32_t);
    words expect;
  };
  // The gen_kill row expects z | (x & ~y): in word 0, 0x0000FFFF without 0x00FF00FF is 0x0000FF00,
  // and adding 0x80000000 gives 0x8000FF00.
  const row rows[] = {
      {"union",
       [](bit_word* a, const bit_word* x, const bit_word* y, const bit_word*, int32_t n) { bitset_union(a, x, y, n); },
       {0x00FFFFFFu, 0xFFF0F0F0u}},
      {"intersect",
       [](bit_word* a, const bit_word* x, const bit_word* y, const bit_word*, int32_t n) {
         bitset_intersect(a, x, y, n);
       },
       {0x000000FFu, 0xF0000000u}},
      {"difference",
       [](bit_word* a, const bit_word* x, const bit_word* y, const bit_word*, int32_t n) {
         bitset_difference(a, x, y, n);
       },
       {0x0000FF00u, 0x00F0F0F0u}},
      {"complement",
       [](bit_word* a, const bit_word* x, const bit_word*, const bit_word*, int32_t n) { bitset_complement(a, x, n); },
       {0xFFFF0000u, 0x0F0F0F0Fu}},
      {"gen_kill",
       [](bit_word* a, const bit_word* x, const bit_word* y, const bit_word* z, int32_t n) {
         bitset_gen_kill(a, x, y, z, n);
       },
       {0x8000FF00u, 0x00F0F0F1u}},
      {"copy",
       [](bit_word* a, const bit_word* x, const bit_word*, const bit_word*, int32_t n) { bitset_copy(a, x, n); },
       {0x0000FFFFu, 0xF0F0F0F0u}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Filled with an unrelated pattern, so that a result mixed with the old contents of the
    // destination would differ.
    words a(2, 0x12345678u);
    r.op(a.data(), b.data(), c.data(), d.data(), 2);
    EXPECT_EQ(a, r.expect);
    // The result may be any operand: every word is read before it is written.
    for (int which = 0; which < 3; ++which) {
      // Copied afresh on each pass, because the operation overwrites one of the three.
      words x = b, y = c, z = d;
      words* alias = which == 0 ? &x : which == 1 ? &y : &z;
      r.op(alias->data(), x.data(), y.data(), z.data(), 2);
      EXPECT_EQ(*alias, r.expect) << "result in operand " << which;
    }
  }
}

TEST(Bitset, ComplementCoversTheWholeLastWord) {
  words v(3, 0), all(3, 0);
  bitset_add(v.data(), 5);
  bitset_complement(all.data(), v.data(), 3);
  // Three words hold 96 bits and only member 5 was set, which leaves 95. There is no smaller
  // universe: unused high bits of the last word would be counted too.
  EXPECT_EQ(bitset_count(all.data(), 3), 95);
  EXPECT_TRUE(bitset_test(all.data(), 95, 3));
  bitset_fill(v.data(), 3);
  EXPECT_EQ(bitset_count(v.data(), 3), 96);
  bitset_clear(v.data(), 3);
  EXPECT_EQ(bitset_count(v.data(), 3), 0);
}

TEST(Bitset, Predicates) {
  // 0x30 is 0x10 plus one more bit, so a and c share member 36 (word 1, bit 4) but are not equal.
  // Word 0 is zero in all four, so a count of 1 hides the difference.
  const words a{0, 0x10u}, b{0, 0x10u}, c{0, 0x30u}, z{0, 0};
  EXPECT_TRUE(bitset_equal(a.data(), b.data(), 2));
  EXPECT_FALSE(bitset_equal(a.data(), c.data(), 2));  // differs in the last word only
  EXPECT_TRUE(bitset_equal(a.data(), c.data(), 1));
  EXPECT_FALSE(bitset_is_empty(a.data(), 2));
  EXPECT_TRUE(bitset_is_empty(a.data(), 1));
  EXPECT_TRUE(bitset_intersects3(a.data(), b.data(), c.data(), 2));
  // Here a and b do meet; the empty third set alone makes the answer false.
  EXPECT_FALSE(bitset_intersects3(a.data(), b.data(), z.data(), 2));
  EXPECT_FALSE(bitset_intersects3(a.data(), b.data(), c.data(), 1));
  // With no words: equal, empty, and nothing in common.
  EXPECT_TRUE(bitset_equal(a.data(), c.data(), 0));
  EXPECT_TRUE(bitset_is_empty(a.data(), 0));
  EXPECT_FALSE(bitset_intersects3(a.data(), b.data(), c.data(), 0));
}

TEST(Bitset, NextWalksMembersInOrder) {
  words v(4, 0);
  // Chosen at the edges: both sides of the first word boundary, a bit inside word 2, and the last
  // bit of word 3.
  const std::vector<int32_t> set{0, 31, 32, 70, 127};
  for (int32_t m : set) bitset_add(v.data(), m);
  EXPECT_EQ(members(v), set);
  EXPECT_EQ(bitset_count(v.data(), 4), 5);

  struct row {
    int32_t from, expect;
  };
  // The start need not be a member. In the last row it is the largest int32_t, where from + 1
  // would overflow, and the answer must still be -1.
  const row rows[] = {
      {-1, 0},   {0, 31},   {31, 32}, {33, 70},  // from below a bit of a later word, skipping a zero word
      {69, 70},  {70, 127}, {127, -1},            // from the highest member
      {200, -1},                                  // past the end of the vector
      {-7, 0},                                    // any negative start finds the lowest member
      {2147483647, -1},
  };
  for (const row& r : rows) EXPECT_EQ(bitset_next(v.data(), r.from, 4), r.expect) << "from " << r.from;
  EXPECT_EQ(bitset_next(v.data(), -1, 0), -1);
  words empty(3, 0);
  EXPECT_EQ(bitset_next(empty.data(), -1, 3), -1);
}

TEST(Bitset, WordBufferHoldsOneCharacterPerWord) {
  EXPECT_EQ(wordbuf_from_cstring("Az\xE9"), 3);
  const std::int32_t* w = wordbuf_words();
  EXPECT_EQ(w[0], 'A');
  EXPECT_EQ(w[1], 'z');
  // Byte 0xE9 is 233, and 233 - 256 = -23.
  EXPECT_EQ(w[2], -23);  // characters are sign-extended
  EXPECT_EQ(w[3], 0);
  EXPECT_EQ(wordbuf_length(), 3);

  // A text longer than 255 characters is cut to its first 255, still terminated.
  std::string longer(300, 'x');
  // Index 254 is the last character kept, so the mark proves that the cut falls after it, with the
  // terminator at index 255.
  longer[254] = 'y';
  EXPECT_EQ(wordbuf_from_cstring(longer.c_str()), 255);
  EXPECT_EQ(wordbuf_words()[254], 'y');
  EXPECT_EQ(wordbuf_words()[255], 0);

  EXPECT_EQ(wordbuf_from_cstring(""), 0);
  // The terminator replaces the 'x' that the previous text left in word 0.
  EXPECT_EQ(wordbuf_words()[0], 0);
  wordbuf_clear_spare();
  EXPECT_EQ(wordbuf_spare(), 0);
}

TEST(Bitset, WordsDumpWritesIntegersToTheListingUnit) {
  test::temp_dir dir;
  // Run in a child so that its standard output can be captured and the unit table of the test
  // program stays untouched.
  auto r = test::run_in_child(
      [] {
        units_reset(true);
        const std::int32_t w[] = {5, -1, 2147483647};
        words_dump(w, 3);
        LQQPLN(6);
        std::fflush(nullptr);
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  // The blank after the last number is part of the expected text.
  EXPECT_EQ(r.out, "5 -1 2147483647 \n");
}

}  // namespace
}  // namespace lor
