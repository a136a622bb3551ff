/*
 * Checks the manager that hands out fixed-size things from registries. A registry takes storage in
 * chunks and numbers its things from 1 across them, and the tests convert numbers to addresses and
 * back while chunks are added, freed things reused and registries reset. They also read the
 * registry record directly to check chunk counts, the free list and the quick index. The fixture
 * builds a fresh heap and module state for each of its tests. Misuse that stops the run is tried
 * in child processes.
 */
#include "foundation/thing_manager.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "storage_test_support.hpp"

namespace lor {
namespace {

using test::expect_internal_error;

class ThingManager : public ::testing::Test {
 protected:
  void SetUp() override { test::storage_start_clean(); }

  // Takes n things and checks that they are numbered 1..n in order.
  static std::vector<void*> take_numbered(thing_id id, int32_t n) {
    // The numbering check holds for a registry that has handed out nothing yet, as a freed thing
    // would come back under its old number.
    std::vector<void*> things;
    for (int32_t k = 1; k <= n; ++k) {
      things.push_back(thing_new(id));
      EXPECT_EQ(thing_number_of_pointer(id, things.back()), k);
    }
    return things;
  }
};

TEST_F(ThingManager, RegistrationSizesAndName) {
  struct row {
    int32_t bytes, per_chunk, words, chunk;
  };
  // Sizes round up to 8-byte words with a minimum of one, so 9 bytes take 2 words and 0 bytes take
  // 1. A chunk count of zero or less becomes 100.
  const row rows[] = {{0, 0, 1, 100}, {1, -5, 1, 100}, {8, 7, 1, 7}, {9, 3, 2, 3}, {24, 1, 3, 1}};
  for (const row& r : rows) {
    thing_id id = thing_register(cs("r"), r.bytes, r.per_chunk);
    // The record holds its own address as its id.
    EXPECT_EQ(id->id, id);
    EXPECT_TRUE(id->active);
    EXPECT_EQ(id->element_words, r.words) << r.bytes;
    EXPECT_EQ(id->per_chunk, r.chunk) << r.per_chunk;
    EXPECT_EQ(id->chunk_words, thing_chunk_header_words + r.chunk * r.words);
  }
  // Names are held in 20 characters: longer ones are cut and shorter ones padded with blanks.
  thing_id long_name = thing_register(cs("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8, 1);
  EXPECT_EQ(std::string(long_name->name.c, 20), "ABCDEFGHIJKLMNOPQRST");
  thing_id short_name = thing_register(cs("Blocks"), 8, 1);
  EXPECT_EQ(std::string(short_name->name.c, 20), "Blocks              ");
}

TEST_F(ThingManager, NumbersFromOneAcrossChunksBothWays) {
  thing_id id = thing_register(cs("t"), 12, 3);
  // Seven things at three per chunk need three chunks. The last of them covers numbers 7 to 9,
  // which is why 9 already has an address.
  std::vector<void*> things = take_numbered(id, 7);
  EXPECT_EQ(id->chunk_count, 3);
  // Things of a chunk are adjacent, element bytes apart; thing 4 opens the second chunk.
  EXPECT_EQ(static_cast<std::byte*>(things[1]) - static_cast<std::byte*>(things[0]), 16);
  EXPECT_EQ(id->first_chunk->next_chunk->things(), things[3]);
  for (int32_t k = 1; k <= 7; ++k) {
    EXPECT_EQ(thing_pointer_of_number(id, k, false), things[k - 1]) << k;
    EXPECT_TRUE(thing_pointer_is_valid(id, things[k - 1]));
    EXPECT_EQ(thing_number_of_pointer_checked(id, things[k - 1]), k);
  }
  // Storage of the last chunk is assigned beyond the things handed out.
  EXPECT_NE(thing_pointer_of_number(id, 9, false), nullptr);
}

TEST_F(ThingManager, NumbersWithoutStorageGiveNilWhenAllowed) {
  thing_id empty = thing_register(cs("empty"), 8, 4);
  EXPECT_EQ(thing_pointer_of_number(empty, 1, true), nullptr);
  thing_id id = thing_register(cs("t"), 8, 4);
  take_numbered(id, 5);
  // Five things at four per chunk occupy two chunks, so 8 is the last number with storage and 9
  // the first without. Zero and negative numbers belong to no thing.
  for (int32_t n : {9, 100, INT_MAX, 0, -1, INT_MIN}) EXPECT_EQ(thing_pointer_of_number(id, n, true), nullptr) << n;
}

TEST_F(ThingManager, QuickIndexFollowsNewChunksAndSpansBlocks) {
  thing_id id = thing_register(cs("t"), 8, 1);
  std::vector<void*> things;
  for (int32_t k = 1; k <= 3; ++k) things.push_back(thing_new(id));
  EXPECT_EQ(id->quick_index, nullptr);  // built by the first conversion
  EXPECT_EQ(thing_pointer_of_number(id, 3, false), things[2]);
  ASSERT_NE(id->quick_index, nullptr);
  // 250 chunks of one thing each: three index blocks of 100, 100 and 50 chunks.
  for (int32_t k = 4; k <= 250; ++k) things.push_back(thing_new(id));
  for (int32_t k = 1; k <= 250; ++k) {
    ASSERT_EQ(thing_pointer_of_number(id, k, false), things[k - 1]) << k;
    ASSERT_EQ(thing_number_of_pointer(id, things[k - 1]), k);
  }
  EXPECT_EQ(thing_pointer_of_number(id, 251, true), nullptr);
  // With one thing per chunk, thing numbers equal chunk numbers, so the third block covers 201 to
  // 250.
  const thing_quick_index* third = id->quick_index->next_block->next_block;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(id->quick_index->count, 100);
  EXPECT_EQ(third->count, 50);
  EXPECT_EQ(third->first_number, 201);
  EXPECT_EQ(third->last_number, 250);
  EXPECT_EQ(third->next_block, nullptr);
}

TEST_F(ThingManager, AddressesInsideThings) {
  thing_id id = thing_register(cs("t"), 16, 3);
  std::vector<void*> things = take_numbered(id, 4);
  auto at = [&](int32_t k, int offset) { return static_cast<std::byte*>(things[k - 1]) + offset; };
  // An address inside a thing counts for that thing: byte 5 of the first gives 1, and byte 15, the
  // last byte of the second, still gives 2.
  EXPECT_EQ(thing_number_of_pointer(id, at(1, 5)), 1);
  EXPECT_EQ(thing_number_of_pointer(id, at(2, 15)), 2);
  // Past the first byte of a chunk's last thing no number is found.
  EXPECT_EQ(thing_number_of_pointer(id, at(3, 0)), 3);
  EXPECT_EQ(thing_number_of_pointer(id, at(3, 1)), 0);
  EXPECT_EQ(thing_number_of_pointer(id, at(1, -1)), 0);
  // A local variable lies in no chunk, so it must give number 0 and be refused as a pointer.
  int outside = 0;
  EXPECT_EQ(thing_number_of_pointer(id, &outside), 0);
  EXPECT_FALSE(thing_pointer_is_valid(id, &outside));
}

TEST_F(ThingManager, FreedThingsComeBackFirst) {
  thing_id id = thing_register(cs("t"), 8, 10);
  std::vector<void*> things = take_numbered(id, 4);
  // thing_free sets the variable it is given to nil. Freeing through copies keeps the addresses in
  // things for the comparisons below.
  void* second = things[1];
  void* third = things[2];
  thing_free(id, second);
  thing_free(id, third);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(id->free_count, 2);
  EXPECT_EQ(thing_new(id), things[2]);  // the list is last in, first out
  EXPECT_EQ(thing_new(id), things[1]);
  EXPECT_EQ(id->free_head, nullptr);
  EXPECT_EQ(id->free_tail, nullptr);
  // With the free list used up, the next thing is a new one and carries on the numbering at 5.
  EXPECT_EQ(thing_number_of_pointer(id, thing_new(id)), 5);
}

// Two registries that grow in turn put their chunks side by side in memory: every address of one
// must reach its own chunk in any order of lookup, and the other's things (between its chunks,
// below the first and above the last) give no number; again after a reset and new growth.
TEST_F(ThingManager, AddressesReachTheirChunkAmongInterleavedChunks) {
  thing_id a = thing_register(cs("a"), 24, 2);
  thing_id b = thing_register(cs("b"), 24, 2);
  // The second round checks that lookups no longer depend on chunks that the reset gave up.
  for (int round = 0; round < 2; ++round) {
    std::vector<void*> as, bs;
    for (int32_t k = 1; k <= 300; ++k) {
      as.push_back(thing_new(a));
      bs.push_back(thing_new(b));
    }
    // From the last thing backwards, then striding through, so the latest hit rarely helps.
    std::vector<int32_t> order;
    for (int32_t k = 300; k >= 1; --k) order.push_back(k);
    // 97 and 300 share no factor, so the stride visits each number once: 98, 195, 292, 89 and so
    // on.
    for (int32_t k = 1; k <= 300; ++k) order.push_back(1 + (k * 97) % 300);
    for (int32_t k : order) {
      ASSERT_EQ(thing_number_of_pointer(a, as[k - 1]), k) << round << " " << k;
      // Byte 23 is the last of a thing. With two per chunk, odd numbers come first and are found,
      // while even ones close the chunk, where just the first byte is recognised.
      ASSERT_EQ(thing_number_of_pointer(a, static_cast<std::byte*>(as[k - 1]) + 23), k % 2 == 1 ? k : 0);
      ASSERT_EQ(thing_number_of_pointer(b, as[k - 1]), 0) << round << " " << k;
      ASSERT_EQ(thing_number_of_pointer(b, bs[k - 1]), k);
    }
    // The result is the number of things that were still in use.
    EXPECT_EQ(thing_reset(a), 300);
    EXPECT_EQ(thing_reset(b), 300);
  }
}

TEST_F(ThingManager, ResetKeepsFirstChunkAndNumbers) {
  thing_id never = thing_register(cs("never"), 8, 3);
  // A registry that has no chunk yet can be reset, and the reset does not give it one.
  EXPECT_EQ(thing_reset(never), 0);
  EXPECT_EQ(never->chunk_count, 0);

  thing_id id = thing_register(cs("t"), 8, 3);
  std::vector<void*> things = take_numbered(id, 7);
  thing_pointer_of_number(id, 7, false);  // builds the quick index
  void* freed = things[6];
  // Thing 7 lies in the third chunk, which the reset gives up, so its entry must leave the free
  // list as well.
  thing_free(id, freed);
  // Seven taken less one freed leaves six in use.
  EXPECT_EQ(thing_reset(id), 6);
  EXPECT_EQ(id->chunk_count, 1);
  EXPECT_EQ(id->last_chunk, id->first_chunk);
  // The three free things are those of the first chunk, the one that is kept.
  EXPECT_EQ(id->free_count, 3);
  EXPECT_EQ(id->quick_index, nullptr);
  EXPECT_EQ(thing_reset(id), 0);  // every thing is free already

  // Numbers 1..3 come back in order from the first chunk, then a new chunk starts at 4.
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(thing_new(id), things[k - 1]);
  EXPECT_EQ(thing_number_of_pointer(id, thing_new(id)), 4);
  EXPECT_EQ(id->chunk_count, 2);
  EXPECT_EQ(thing_pointer_of_number(id, 4, false), id->last_chunk->things());
  // Number 7 had storage before the reset. Two chunks of three now reach just to 6.
  EXPECT_EQ(thing_pointer_of_number(id, 7, true), nullptr);
}

TEST_F(ThingManager, IterationPerChunk) {
  thing_id id = thing_register(cs("t"), 8, 4);
  std::vector<void*> things = take_numbered(id, 10);
  thing_iterator it;
  thing_iter_start(id, it);
  // The last chunk has room for four, but the iterator counts just the two handed out.
  const int32_t expected_counts[] = {4, 4, 2};
  for (int32_t chunk = 0; chunk < 3; ++chunk) {
    void* first = nullptr;
    int32_t count = -1, bytes = -1;
    thing_iter_next(it, first, count, bytes);
    EXPECT_EQ(first, things[chunk * 4]);
    EXPECT_EQ(count, expected_counts[chunk]);
    EXPECT_EQ(bytes, 8);
  }
  // Starts as a real address, so that the nil expected below must have been written by the call.
  void* first = things[0];
  int32_t count = -1, bytes = -1;
  thing_iter_next(it, first, count, bytes);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 8);
}

TEST_F(ThingManager, DeregisterUnlinksAndRecordIsReused) {
  thing_id a = thing_register(cs("a"), 8, 2);
  thing_id b = thing_register(cs("b"), 8, 2);
  thing_id c = thing_register(cs("c"), 8, 2);
  take_numbered(b, 5);
  // Builds the quick index, so that deregistering b has an index to deal with besides its chunks.
  thing_pointer_of_number(b, 1, false);
  // deregister clears b itself, so the address is saved to recognise the record when it is used
  // again.
  thing_id b_record = b;
  thing_deregister(b);  // not the head of the chain
  EXPECT_EQ(b, nullptr);
  // New registries go to the head of the chain, giving c, b, a. Removing b must link c directly to
  // a.
  EXPECT_EQ(c->chain_link, a);
  thing_deregister(b);  // a nil variable does nothing
  EXPECT_EQ(thing_register(cs("d"), 8, 2), b_record);
  thing_deregister(c);  // the head
  EXPECT_EQ(c, nullptr);
}

TEST_F(ThingManager, RegistriesFoundByName) {
  // The manager keeps its own records in a registry, which can be found by name like the others.
  EXPECT_NE(thing_find_registry(cs("Thing Registry")), nullptr);
  EXPECT_EQ(thing_find_registry(cs("pairs")), nullptr);
  thing_id first = thing_register(cs("pairs"), 8, 2);
  thing_id second = thing_register(cs("pairs"), 16, 2);
  // The longer name must not be taken for pairs, nor pairs for it.
  thing_id other = thing_register(cs("pairs and more"), 8, 2);
  EXPECT_EQ(thing_find_registry(cs("pairs")), second);  // the latest of two with one name
  EXPECT_EQ(thing_find_registry(cs("pairs  ")), second);  // names compare blank-padded
  EXPECT_EQ(thing_find_registry(cs("pairs and more")), other);
  thing_deregister(second);
  // The older registry with the same name was hidden by the newer one and is found again once that
  // is gone.
  EXPECT_EQ(thing_find_registry(cs("pairs")), first);
  thing_deregister(first);
  EXPECT_EQ(thing_find_registry(cs("pairs")), nullptr);
  // Only the first 20 characters are kept, so a longer name finds the registry by those.
  thing_id long_name = thing_register(cs("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8, 1);
  EXPECT_EQ(thing_find_registry(cs("ABCDEFGHIJKLMNOPQRSTUV")), long_name);
  // Nineteen letters are padded with a blank, which differs from the twentieth letter of the
  // stored name.
  EXPECT_EQ(thing_find_registry(cs("ABCDEFGHIJKLMNOPQRS")), nullptr);
}

TEST_F(ThingManager, ModuleInitStartsClean) {
  thing_id a = thing_register(cs("a"), 8, 2);
  take_numbered(a, 3);
  test::storage_start_clean();
  thing_id b = thing_register(cs("b"), 8, 2);
  std::vector<std::string> chain;
  for (thing_id r = b; r != nullptr; r = r->chain_link) chain.emplace_back(r->name.c, r->name.trimmed_length());
  // The chain runs from newest to oldest: b comes before the registries made at start-up, and a
  // from before the restart is gone.
  EXPECT_EQ(chain, (std::vector<std::string>{"b", "sparse_assoc_type", "Thing Quick_Index", "Thing Registry"}));
  take_numbered(b, 3);
}

// On a 64-bit host this takes 16 bytes with padding, a whole number of words, so the registry's
// element size equals sizeof.
struct record {
  record* next;
  int32_t value;
};

TEST_F(ThingManager, TypedRegistry) {
  typed_registry<record> reg;
  reg.register_type(cs("records"), 3);
  EXPECT_EQ(reg.id()->element_bytes(), static_cast<int32_t>(sizeof(record)));
  record* prev = nullptr;
  for (int32_t k = 1; k <= 5; ++k) {
    record* r = reg.take();
    *r = record{prev, k};
    EXPECT_EQ(reg.number_of_pointer(r), k);
    EXPECT_EQ(reg.pointer_of_number(k, false), r);
    prev = r;
  }
  thing_iterator it;
  reg.iter_start(it);
  std::vector<int32_t> values;
  int32_t count = 0;
  // Each step yields one chunk as an array, here three records and then two, and nil ends the
  // loop.
  while (record* first = reg.iter_next(it, count)) {
    for (int32_t i = 0; i < count; ++i) values.push_back(first[i].value);
  }
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(reg.reset(), 5);
  reg.deregister();
  EXPECT_EQ(reg.id(), nullptr);
}

TEST(ThingManagerStops, LoudFailuresAreInternalErrors) {
  expect_internal_error("thing_number has no storage assigned", [] {
    thing_id id = thing_register(cs("t"), 8, 4);
    thing_new(id);
    // One thing brings in a chunk of four, so 5 is the first number without storage. With false as
    // the last argument that stops the run, where true would give nil.
    thing_pointer_of_number(id, 5, false);
  });
  expect_internal_error("thing_number has no storage assigned", [] {
    thing_id id = thing_register(cs("t"), 8, 4);
    thing_pointer_of_number(id, 0, false);
  });
  expect_internal_error("thing_pointer has no storage assigned", [] {
    thing_id id = thing_register(cs("t"), 8, 4);
    int outside = 0;
    thing_number_of_pointer_checked(id, &outside);
  });
  expect_internal_error("iterator over freed things", [] {
    thing_id id = thing_register(cs("t"), 8, 4);
    void* t = thing_new(id);
    // The iterator hands out a chunk as one unbroken run, with no way to skip a freed thing, so
    // starting it with one on the free list is refused.
    thing_free(id, t);
    thing_iterator it;
    thing_iter_start(id, it);
  });
  expect_internal_error("deregistering inactive thing", [] {
    thing_id id = thing_register(cs("t"), 8, 4);
    // The copy is needed because deregister sets id to nil, and a nil variable is quietly
    // accepted.
    thing_id copy = id;
    thing_deregister(id);
    thing_deregister(copy);
  });
  // INT_MAX bytes round up to 268435456 words, and a hundred times that does not fit in 32 bits.
  expect_internal_error("Unable to register thing", [] { thing_register(cs("huge"), INT_MAX, 100); });
}

}  // namespace
}  // namespace lor
