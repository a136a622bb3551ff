/*
 * Checks a hash map from 32-bit keys to pointer-sized values, with open addressing. A key's home
 * slot comes from a multiplied hash, and a collision probes downward, wrapping from slot 0 to the
 * last slot. Tests run the same adds and removes on the map and on a std::map model, then compare
 * lookups, counts and the table itself. A map either stores the caller's values or owns items
 * taken from a thing registry. The fixture starts each of its tests on a fresh heap, and calls
 * that stop the run are made in child processes.
 */
#include "foundation/sparse_assoc.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage_test_support.hpp"

namespace lor {
namespace {

// The default value of the maps made by values_map: it answers a lookup that finds nothing and
// marks the end of an iteration. The tests store no value equal to it, so a result of -7 is
// unambiguous.
constexpr std::intptr_t none = -7;

class SparseAssoc : public ::testing::Test {
 protected:
  void SetUp() override { test::storage_start_clean(); }

  // An item size of 0 goes with the flag true, meaning that the caller supplies the values.
  // Creation stops the run on other pairings of the two.
  static sparse_assoc_type* values_map(int32_t expected) {
    sparse_assoc_type* m = nullptr;
    sparse_assoc_create(m, cs("values"), expected, 0, true, none);
    return m;
  }

  // The first n keys from 0 upward whose home in a table of size slots is home.
  static std::vector<int32_t> keys_with_home(int32_t home, int32_t size, int n) {
    std::vector<int32_t> keys;
    // For home 0 in 11 slots this yields 0, 11 and 22, because 17033 mod 11 is 5 and 5k is
    // divisible by 11 just for multiples of 11. The home must lie in 0..size-1, or no key would
    // match.
    for (int32_t k = 0; static_cast<int>(keys.size()) < n; ++k) {
      if (sparse_assoc_home(k, size) == home) keys.push_back(k);
    }
    return keys;
  }

  // The table agrees with the model: every key found, and every entry reachable from its home
  // without crossing an empty slot (removal leaves no gap on a probe path).
  static void expect_consistent(const sparse_assoc_type* m, const std::map<int32_t, std::intptr_t>& model) {
    int32_t occupied = 0;
    for (int32_t i = 0; i < m->size; ++i) {
      const sparse_assoc_slot& s = m->table[i];
      if (s.home == sparse_assoc_empty_home) continue;
      ++occupied;
      // The stored home has to match the current size, so this also catches a growth that moved
      // entries without computing their homes again.
      ASSERT_EQ(s.home, sparse_assoc_home(s.key, m->size));
      // Walks the probe path from home down to the entry. An empty slot on the way would end a
      // lookup early and hide the key.
      for (int32_t j = s.home; j != i; j = j == 0 ? m->size - 1 : j - 1) {
        ASSERT_NE(m->table[j].home, sparse_assoc_empty_home) << "gap on the path of key " << s.key;
      }
    }
    EXPECT_EQ(occupied, m->count);
    EXPECT_EQ(m->count, static_cast<int32_t>(model.size()));
    // With the count equal to the model's size, finding every model key also rules out stray or
    // duplicate entries.
    for (const auto& [key, value] : model) ASSERT_EQ(sparse_assoc_find_or_default(key, m), value) << key;
  }
};

TEST_F(SparseAssoc, CreationSizes) {
  struct row {
    int32_t expected, size, limit;
  };
  // A negative count is taken by its magnitude, so -8 gives the same table as 8. The limit is 80
  // percent of the size rounded down: 13 slots give 10, 127 give 101. Even an expected count of 0
  // gets three slots.
  for (row r : {row{0, 3, 2}, row{1, 3, 2}, row{2, 3, 2}, row{8, 11, 8}, row{9, 13, 10}, row{-8, 11, 8},
                row{100, 127, 101}}) {
    sparse_assoc_type* m = values_map(r.expected);
    EXPECT_EQ(m->size, r.size) << r.expected;
    EXPECT_EQ(m->limit, r.limit) << r.expected;
    EXPECT_EQ(m->count, 0);
    EXPECT_EQ(m->iteration_index, -1);
    EXPECT_EQ(m->item_registry, nullptr);
  }
}

TEST_F(SparseAssoc, GrowsAtEightyPercent) {
  sparse_assoc_type* m = values_map(0);
  std::map<int32_t, std::intptr_t> model;
  // Growth comes with the add that reaches the limit, not the one after it, and the new size is
  // twice the old plus one. Size 3 has limit 2, so the second add makes 7 slots; 7 has limit 5, so
  // the fifth makes 15; 15 has limit 12, so the twelfth makes 31.
  const std::pair<int32_t, int32_t> sizes_after[] = {{1, 3}, {2, 7}, {4, 7}, {5, 15}, {11, 15}, {12, 31}};
  int32_t added = 0;
  for (auto [count, size] : sizes_after) {
    while (added < count) {
      const int32_t key = added * 1000 - 3;
      EXPECT_EQ(sparse_assoc_add(key, m, key + 1), key + 1);
      model[key] = key + 1;
      ++added;
    }
    EXPECT_EQ(m->size, size) << count;
    EXPECT_EQ(m->limit, size * 80 / 100);
    expect_consistent(m, model);
  }
}

TEST_F(SparseAssoc, EveryKeyWorks) {
  // INT_MIN appears twice, the second time spelled as 0x80000000. Its second add offers an equal
  // value and its second removal finds nothing, and both must leave map and model in step.
  const int32_t keys[] = {0, 1, -1, INT_MIN, INT_MAX, INT_MIN + 1, static_cast<int32_t>(0x80000000u), 17033, -17033};
  for (int32_t size : {3, 7, 11, 9999999}) {
    for (int32_t key : keys) {
      const int32_t home = sparse_assoc_home(key, size);
      // INT_MIN is the hard case: its wrapped product is -2^31, whose magnitude does not fit in a
      // signed 32-bit integer.
      EXPECT_GE(home, 0) << key;
      EXPECT_LT(home, size) << key;
    }
  }
  sparse_assoc_type* m = values_map(2);
  std::map<int32_t, std::intptr_t> model;
  for (int32_t key : keys) {
    // Widened before multiplying, so that the product of INT_MIN or INT_MAX does not overflow on a
    // 64-bit host.
    sparse_assoc_add(key, m, std::intptr_t{key} * 3);
    model[key] = std::intptr_t{key} * 3;
  }
  expect_consistent(m, model);
  for (int32_t key : keys) {
    sparse_assoc_remove(key, m);
    model.erase(key);
    expect_consistent(m, model);
    EXPECT_EQ(sparse_assoc_find_or_default(key, m), none);
  }
}

// |key x 17033| mod size, the product wrapped to signed 32 bits, worked out in 64-bit arithmetic
// where neither the product nor its absolute value can overflow.
int32_t specified_home(int32_t key, int32_t size) {
  // The mask keeps the low 32 bits and the next line restores the sign. For key -1 it gives
  // 4294950263, which becomes -17033; its magnitude mod 11 is 5.
  std::int64_t p = (std::int64_t{key} * 17033) & 0xffffffffLL;
  if (p >= (std::int64_t{1} << 31)) p -= std::int64_t{1} << 32;
  return static_cast<int32_t>((p < 0 ? -p : p) % size);
}

// Bit 31 is the sign bit of the product once it is wrapped to 32 bits.
bool product_is_negative(int32_t key) { return ((std::int64_t{key} * 17033) & 0x80000000LL) != 0; }

// Keys with positive and negative wrapped products, 0 and the smallest key (whose product is -2^31).
const std::vector<int32_t> home_keys = {
    0,       1,    -1,      INT_MIN, static_cast<int32_t>(0x80000000u), INT_MAX, INT_MIN + 1, 17033, -17033,
    126087,  -126087, 1000000, -5,     40,                                 12,      -3,          7,     0x40000000,
    -0x40000000, 252130, 987654321, -987654321};

TEST(SparseAssocHomes, FollowTheSignedFormula) {
  int negative = 0;
  for (int32_t key : home_keys) negative += product_is_negative(key) ? 1 : 0;
  ASSERT_GE(negative, 8);  // the table exercises the case the unsigned product got wrong
  for (int32_t size : {3, 7, 11, 51, 127, 9999999}) {
    for (int32_t key : home_keys) {
      const int32_t home = sparse_assoc_home(key, size);
      EXPECT_EQ(home, specified_home(key, size)) << "key " << key << " size " << size;
      EXPECT_GE(home, 0);
      EXPECT_LT(home, size);
    }
  }
  // Worked by hand in 11 slots: -1 x 17033 = -17033, 17033 mod 11 = 5 (the unsigned product gave 10);
  // 126087 x 17033 wraps to -2147327425, giving 1; -2^31 has the magnitude 2^31, giving 2.
  struct row {
    int32_t key, home;
  };
  // For key 1000000 the product 17033000000 wraps to -146869184, a multiple of 11, hence home 0.
  for (row r : {row{-1, 5}, row{1, 5}, row{126087, 1}, row{1000000, 0}, row{-3, 4}, row{INT_MIN, 2},
                row{INT_MIN + 1, 8}, row{INT_MAX, 8}, row{0, 0}}) {
    EXPECT_EQ(sparse_assoc_home(r.key, 11), r.home) << r.key;
  }
}

TEST_F(SparseAssoc, SlotsAndIterationFollowTheSpecifiedHomes) {
  sparse_assoc_type* m = values_map(40);
  ASSERT_EQ(m->size, 51);
  // Keys of distinct homes each sit in their home slot, so slot order is the order of the homes.
  std::map<int32_t, int32_t> key_at_home;
  // emplace keeps the first key for a home and ignores later ones, so the chosen keys cannot
  // collide. The map also sorts them by home.
  for (int32_t key : home_keys) key_at_home.emplace(specified_home(key, m->size), key);
  ASSERT_GE(key_at_home.size(), 12u);
  // The count must stay below the limit, since reaching it would grow the table and change the
  // homes.
  ASSERT_LT(static_cast<int32_t>(key_at_home.size()), m->limit);  // no growth
  // Adding from the highest home down keeps insertion order from passing for slot order. Each
  // value is the key's home, which the iteration below checks.
  for (auto it = key_at_home.rbegin(); it != key_at_home.rend(); ++it) sparse_assoc_add_new(it->second, m, it->first);
  std::vector<int32_t> expected;
  for (const auto& [home, key] : key_at_home) {
    EXPECT_EQ(m->table[home].key, key) << "home " << home;
    EXPECT_EQ(m->table[home].home, home);
    expected.push_back(key);
  }
  std::vector<int32_t> seen;
  int32_t key = 0;
  sparse_assoc_iter_start(m);
  for (std::intptr_t v = sparse_assoc_iter_next(m, key); v != none; v = sparse_assoc_iter_next(m, key)) {
    EXPECT_EQ(v, specified_home(key, m->size));
    seen.push_back(key);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(SparseAssoc, RemovalMovesCollidingKeysBack) {
  // Three keys with home 0 in 11 slots: the path wraps from slot 0 to slots 10 and 9.
  sparse_assoc_type* m = values_map(8);
  ASSERT_EQ(m->size, 11);
  const std::vector<int32_t> k = keys_with_home(0, 11, 3);
  const int32_t k10 = keys_with_home(10, 11, 1)[0];
  // The keys are 0, 11 and 22, placed in slots 0, 10 and 9 in that order. The slot checks below
  // depend on this order.
  for (int32_t key : k) sparse_assoc_add(key, m, key);
  sparse_assoc_add(k10, m, k10);  // home 10 is taken, so it lands in 8
  EXPECT_EQ(m->table[0].key, k[0]);
  EXPECT_EQ(m->table[10].key, k[1]);
  EXPECT_EQ(m->table[9].key, k[2]);
  EXPECT_EQ(m->table[8].key, k10);

  // Emptying slot 0 alone would cut off 11 and 22, whose searches start there. Each entry behind
  // it therefore moves up one place, key 2 goes from slot 8 to 9, and slot 8 becomes the empty
  // one.
  sparse_assoc_remove(k[0], m);
  EXPECT_EQ(m->table[0].key, k[1]);
  EXPECT_EQ(m->table[10].key, k[2]);
  EXPECT_EQ(m->table[9].key, k10);
  EXPECT_EQ(m->table[8].home, sparse_assoc_empty_home);
  expect_consistent(m, {{k[1], k[1]}, {k[2], k[2]}, {k10, k10}});
  sparse_assoc_remove(k[0], m);  // not mapped: nothing changes
  EXPECT_EQ(m->count, 3);
}

TEST_F(SparseAssoc, RandomAddsAndRemovesMatchAModel) {
  // The fixed seed makes a failing sequence repeatable, as the standard defines the numbers
  // mt19937 produces.
  std::mt19937 rng(12345);
  sparse_assoc_type* m = values_map(4);
  std::map<int32_t, std::intptr_t> model;
  for (int step = 0; step < 4000; ++step) {
    // A narrow key range gives long collision chains and many removals of present keys.
    const int32_t key = static_cast<int32_t>(rng() % 64) - 32;
    if (rng() % 3 == 0) {
      sparse_assoc_remove(key, m);
      model.erase(key);
    } else if (model.count(key) == 0) {
      // add_new stops the run on a key that is already mapped, hence the look into the model
      // first.
      sparse_assoc_add_new(key, m, step);
      model[key] = step;
    }
    if (step % 50 == 0) expect_consistent(m, model);
  }
  expect_consistent(m, model);
}

TEST_F(SparseAssoc, ValuesOfKeysAlreadyMapped) {
  sparse_assoc_type* m = values_map(4);
  EXPECT_EQ(sparse_assoc_add(5, m, 50), 50);
  EXPECT_EQ(sparse_assoc_add(5, m, 50), 50);    // equal: the stored value
  EXPECT_EQ(sparse_assoc_add(5, m, 51), none);  // different: the default, the old value stays
  EXPECT_EQ(sparse_assoc_find_required(5, m), 50);
  EXPECT_EQ(m->count, 1);

  std::intptr_t v = 99;
  // A failed find leaves the caller's variable as it was, so v keeps its 99.
  EXPECT_FALSE(sparse_assoc_find(6, m, v));
  EXPECT_EQ(v, 99);
  EXPECT_TRUE(sparse_assoc_find(5, m, v));
  EXPECT_EQ(v, 50);
  EXPECT_EQ(sparse_assoc_find_or_default(6, m), none);
}

TEST_F(SparseAssoc, MapsThatOwnItems) {
  sparse_assoc_type* m = nullptr;
  // An item size of 24 with the flag false makes the map own its items. The value of a key is then
  // the address of an item from the map's registry, and 0 can mean that there is none.
  sparse_assoc_create(m, cs("items"), 4, 24, false, 0);
  ASSERT_NE(m->item_registry, nullptr);
  EXPECT_TRUE(m->item_registry->name.equals(cs("items")));
  EXPECT_EQ(m->item_registry->element_bytes(), 24);
  const std::intptr_t a = sparse_assoc_add(1, m, 0);
  const std::intptr_t b = sparse_assoc_add(2, m, 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(sparse_assoc_add(1, m, 12345), a);  // the existing item, whatever the value
  EXPECT_EQ(thing_number_of_pointer(m->item_registry, reinterpret_cast<void*>(a)), 1);

  sparse_assoc_remove(1, m);
  EXPECT_EQ(m->item_registry->free_count, 1);
  EXPECT_EQ(sparse_assoc_add(1, m, 0), a);  // the freed item comes back first
  sparse_assoc_clear(m);
  EXPECT_EQ(m->count, 0);
  EXPECT_EQ(m->size, 7);
  // Clearing hands both items back to the registry as well as emptying the table.
  EXPECT_EQ(m->item_registry->free_count, 2);
  EXPECT_EQ(sparse_assoc_find_or_default(2, m), 0);
}

TEST_F(SparseAssoc, IterationInSlotOrder) {
  sparse_assoc_type* m = values_map(20);
  int32_t key = 4242;
  EXPECT_EQ(sparse_assoc_iter_start(m), 0);
  // On an empty map the first step already returns the default, and key is left untouched.
  EXPECT_EQ(sparse_assoc_iter_next(m, key), none);
  EXPECT_EQ(key, 4242);
  EXPECT_EQ(m->iteration_index, -1);
  EXPECT_EQ(sparse_assoc_iter_next(m, key), none);

  // Each value is key + 1, computed in 32 bits; INT_MIN can take part, while INT_MAX would
  // overflow.
  for (int32_t k : {40, -3, 7, 1000000, INT_MIN, 12}) sparse_assoc_add(k, m, k + 1);
  std::vector<int32_t> in_slot_order;
  // Reads the table directly from slot 0 upward, which is the order the iteration has to follow.
  for (int32_t i = 0; i < m->size; ++i) {
    if (m->table[i].home != sparse_assoc_empty_home) in_slot_order.push_back(m->table[i].key);
  }
  std::vector<int32_t> seen;
  EXPECT_EQ(sparse_assoc_iter_start(m), 6);
  for (std::intptr_t v = sparse_assoc_iter_next(m, key); v != none; v = sparse_assoc_iter_next(m, key)) {
    EXPECT_EQ(v, std::intptr_t{key} + 1);
    seen.push_back(key);
  }
  EXPECT_EQ(seen, in_slot_order);
  EXPECT_EQ(m->iteration_index, -1);
  EXPECT_EQ(sparse_assoc_iter_next(m, key), none);
}

TEST_F(SparseAssoc, DestroyOnlyMapsOfTheChain) {
  sparse_assoc_type* first = values_map(4);
  sparse_assoc_type* m = nullptr;
  sparse_assoc_create(m, cs("items"), 4, 16, false, 0);
  sparse_assoc_add(3, m, 0);
  // Keeps the old address, because destroy sets the variable it is given to nil.
  sparse_assoc_type* stale = m;
  sparse_assoc_destroy(m);
  EXPECT_EQ(m, nullptr);
  sparse_assoc_destroy(stale);  // no longer in the chain: left alone
  EXPECT_NE(stale, nullptr);
  sparse_assoc_destroy(first);
  EXPECT_EQ(first, nullptr);
}

TEST(SparseAssocStops, InternalErrors) {
  using test::expect_internal_error;
  // Each body runs in its own child process, so what it assigns to m does not reach the next
  // check.
  sparse_assoc_type* m = nullptr;
  expect_internal_error("confusing parms: size<=0&!useritems", [&] { sparse_assoc_create(m, cs("m"), 4, 0, false, 0); });
  expect_internal_error("confusing parms: useritems&size<>0", [&] { sparse_assoc_create(m, cs("m"), 4, 8, true, 0); });
  // At 80 percent full, 8000000 entries need ten million slots.
  expect_internal_error("internal: sparseassoc mapping too large",
                        [&] { sparse_assoc_create(m, cs("m"), 8000000, 0, true, 0); });
  expect_internal_error("key already mapped", [&] {
    sparse_assoc_create(m, cs("m"), 4, 0, true, 0);
    sparse_assoc_add_new(INT_MIN, m, 1);
    sparse_assoc_add_new(INT_MIN, m, 1);
  });
  expect_internal_error("internal: missing mapping", [&] {
    sparse_assoc_create(m, cs("m"), 4, 0, true, 0);
    sparse_assoc_find_required(0, m);
  });
}

}  // namespace
}  // namespace lor
