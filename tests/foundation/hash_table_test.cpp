#include "foundation/hash_table.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap.hpp"

namespace lor {
namespace {

class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_init();
    hash_forget_for_tests();
  }

  static hash_entry* intern(const std::string& text, int32_t seed = 0) {
    return hash_intern(text.data(), static_cast<std::uint32_t>(text.size()), seed);
  }

  static int32_t words_allocated() {
    int32_t z1, z2, words, lookups, ppl;
    hash_statistics(z1, z2, words, lookups, ppl);
    return words;
  }

  // Number of blocks on the module's chain.
  static int chain_length() {
    int n = 0;
    for (void* link = hash_block_chain_head(); link != nullptr; link = *static_cast<void**>(link)) ++n;
    return n;
  }
};

TEST_F(HashTable, HashTakesLittleEndianPiecesFromTheSeed) {
  struct row {
    const char* text;
    std::uint32_t seed, hash;
  };
  const row rows[] = {
      {"", 3, 3u * 17033u},
      {"abcd", 0, 0x64636261u},
      {"abcde", 1, ((17033u << 1) ^ 0x64636261u) << 1 ^ 0x65u},
      {"\xff", 0, 0xffu},  // bytes are unsigned
  };
  for (const row& r : rows)
    EXPECT_EQ(hash_of_text(r.text, static_cast<std::uint32_t>(std::strlen(r.text)), r.seed), r.hash) << r.text;
}

TEST_F(HashTable, InternsEachTextAndSeedOnce) {
  hash_entry* a = intern("alpha_name");
  EXPECT_EQ(a->value, 0);
  a->value = 42;
  EXPECT_EQ(intern("alpha_name"), a);
  EXPECT_EQ(a->value, 42);
  EXPECT_NE(intern("alpha_name", 7), a);

  // Texts that differ only after the first piece, or only in length, are different keys.
  const std::vector<std::string> keys = {"abcdX", "abcdY", "abc", std::string("abc\0", 4), "", "abcdXabcdX"};
  std::vector<hash_entry*> entries;
  for (const std::string& k : keys) entries.push_back(intern(k));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(intern(keys[i]), entries[i]) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(entries[i], entries[j]) << i << " " << j;
    std::string back(hash_key_length(entries[i]), '?');
    hash_key_text(entries[i], back.data());
    EXPECT_EQ(back, keys[i]);
  }
}

TEST_F(HashTable, GrowsByHalfPlus127AndKeepsEveryEntry) {
  EXPECT_EQ(hash_slot_count(), 0u);
  std::vector<hash_entry*> entries;
  auto add_until = [&](int n) {
    while (static_cast<int>(entries.size()) < n) entries.push_back(intern("n" + std::to_string(entries.size())));
  };
  add_until(102);  // 102 + 25 does not exceed 127
  EXPECT_EQ(hash_slot_count(), 127u);
  add_until(103);
  EXPECT_EQ(hash_slot_count(), 317u);
  add_until(254);  // 254 + 63 = 317
  EXPECT_EQ(hash_slot_count(), 317u);
  add_until(255);
  EXPECT_EQ(hash_slot_count(), 602u);
  EXPECT_EQ(hash_growth_count(), 2u);
  EXPECT_EQ(hash_entry_count(), 255u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(intern("n" + std::to_string(i)), entries[i]) << i;
  EXPECT_EQ(hash_entry_count(), 255u);
}

TEST_F(HashTable, CountsEntriesBySeed) {
  EXPECT_EQ(hash_count_with_seed(0), 0u);
  // Keys of several lengths, so that the seed is recovered over several words and a short last one.
  for (int i = 0; i < 40; ++i) intern(std::string(static_cast<std::size_t>(i % 9), 'k') + std::to_string(i), i % 3);
  intern("shared", 5);
  intern("shared", 6);
  EXPECT_EQ(hash_count_with_seed(0), 14u);
  EXPECT_EQ(hash_count_with_seed(1), 13u);
  EXPECT_EQ(hash_count_with_seed(2), 13u);
  EXPECT_EQ(hash_count_with_seed(5), 1u);
  EXPECT_EQ(hash_count_with_seed(6), 1u);
  EXPECT_EQ(hash_count_with_seed(4), 0u);
}

TEST_F(HashTable, EntryKeepsItsNulAndZeroPaddingInsideItself) {
  hash_entry* a = intern("wxyz");  // a length that is a multiple of 4
  hash_entry* b = intern("next");
  const auto words = hash_entry_words(4);
  EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a), static_cast<std::ptrdiff_t>(words * 8));
  const char* end = reinterpret_cast<const char*>(a) + words * 8;
  for (const char* p = a->key() + 4; p < end; ++p) EXPECT_EQ(*p, '\0');
}

// Entries of chosen word sizes, and for each the entry it is carved right after (-1: the start of
// a block), with the words of entry blocks allocated at the end.
struct carving_case {
  const char* name;
  std::vector<std::uint32_t> words;
  std::vector<int> follows;
  int32_t allocated;
};

TEST_F(HashTable, CarvesEntriesFromTwoOpenBlocks) {
  const carving_case cases[] = {
      // A fills to 60 words; B opens; B fills to 60; with A at 12 or more free the fifth entry gets a
      // block of its own, and the next small entry still goes into A.
      {"own block while A has room", {600, 600, 600, 600, 600, 2}, {-1, 0, -1, 2, -1, 1}, 1260 + 1260 + 600},
      // A and B both end with 10 free: A is dropped, B becomes A, a new B takes the entry.
      {"drop A", {625, 625, 625, 625, 625, 2}, {-1, 0, -1, 2, -1, 3}, 1260 * 3},
      // B left with less room than A trades places with it.
      {"trade", {600, 600, 630, 600, 2}, {-1, 0, -1, 2, 3}, 1260 * 2},
      // A left with fewer than 3 words is dropped, and B becomes A.
      {"A nearly full", {600, 630, 600, 28, 2}, {-1, 0, -1, 1, 2}, 1260 * 2},
      // More than 630 words that fit no open block: a block of its own that leaves them alone.
      {"large entry", {625, 625, 700, 2}, {-1, 0, -1, 1}, 1260 + 700},
  };
  for (const carving_case& c : cases) {
    heap_init();
    hash_forget_for_tests();
    std::vector<hash_entry*> entries;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      const std::uint32_t w = c.words[i];
      const std::uint32_t length = w * 8 > 20 ? w * 8 - 20 : 0;
      ASSERT_EQ(hash_entry_words(length), w);
      std::string key(length, static_cast<char>('a' + i));
      entries.push_back(intern(key));
      const int f = c.follows[i];
      if (f >= 0) {
        const char* after = reinterpret_cast<const char*>(entries[static_cast<std::size_t>(f)]) + c.words[f] * 8;
        EXPECT_EQ(reinterpret_cast<const char*>(entries[i]), after) << c.name << " entry " << i;
      }
    }
    EXPECT_EQ(words_allocated(), c.allocated) << c.name;
  }
}

TEST_F(HashTable, BlockChainHoldsOnlyLiveBlocks) {
  EXPECT_EQ(hash_block_chain_head(), nullptr);
  intern("first");
  EXPECT_EQ(chain_length(), 2);  // the slot array and one entry block
  for (int i = 0; i < 103; ++i) intern("k" + std::to_string(i));
  ASSERT_EQ(hash_growth_count(), 1u);
  // The old slot array was freed and taken off the chain: the new slots and the entry block remain.
  EXPECT_EQ(chain_length(), 2);
}

TEST_F(HashTable, StatisticsCountLookupsAndExtraProbes) {
  int32_t z1 = -1, z2 = -1, words = -1, lookups = -1, ppl = -1;
  hash_statistics(z1, z2, words, lookups, ppl);
  EXPECT_EQ(ppl, 0);  // no lookups yet
  // One-byte keys hash to their byte: 1, 128 and 255 share home slot 1 of 127.
  intern("\x01");
  intern("\x80");  // one extra probe
  intern("\xff");  // two
  for (int i = 0; i < 3; ++i) intern("\xff");  // two each
  hash_statistics(z1, z2, words, lookups, ppl);
  EXPECT_EQ(z1, 0);
  EXPECT_EQ(z2, 0);
  EXPECT_EQ(words, 1260);
  EXPECT_EQ(lookups, 6);
  EXPECT_EQ(ppl, 9 / 6);
}

}  // namespace
}  // namespace lor
