#include "foundation/pool_manager.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>
#include <cstring>

#include "storage_test_support.hpp"

namespace lor {
namespace {

class PoolManager : public ::testing::Test {
 protected:
  void SetUp() override { test::storage_start_clean(); }

  static std::byte* space_of(const pool_block* b) {
    return reinterpret_cast<std::byte*>(const_cast<pool_block*>(b)) + pool_block_header_bytes;
  }
  static std::ptrdiff_t distance(const void* from, const void* to) {
    return static_cast<const std::byte*>(to) - static_cast<const std::byte*>(from);
  }
};

TEST_F(PoolManager, RegistrationSizesAndName) {
  struct row {
    int32_t given, block_size;
  };
  for (row r : {row{-3, 16}, row{0, 16}, row{8, 16}, row{16, 16}, row{600, 600}}) {
    pool_id p = pool_register(cs("Flow Links"), r.given);
    EXPECT_EQ(p->id, p);
    EXPECT_TRUE(p->active);
    EXPECT_EQ(p->block_size, r.block_size) << r.given;
    EXPECT_EQ(p->block_bytes, r.block_size + pool_block_header_bytes);
    EXPECT_EQ(p->block_count, 0);
  }
  pool_id named = pool_register(cs("a name longer than twenty"), 64);
  EXPECT_EQ(std::string(named->name.c, 20), "a name longer than t");
}

TEST_F(PoolManager, SplitsOnlyBeyondFortyEightSpareBytes) {
  // Each request comes from the fresh 256-byte block of a pool of its own.
  struct row {
    int32_t request;
    bool split;
    std::ptrdiff_t rest_offset;
  };
  for (row r : {row{256 - 48, false, 0}, row{256 - 49, true, 208}, row{10, true, 16}, row{16, true, 16}}) {
    pool_id p = pool_register(cs("p"), 256);
    void* object = pool_new_object(p, r.request);
    EXPECT_EQ(object, space_of(p->block_list)) << r.request;
    if (r.split) {
      ASSERT_NE(p->free_head, nullptr) << r.request;
      EXPECT_EQ(distance(object, p->free_head), r.rest_offset) << r.request;
      EXPECT_EQ(p->free_head->size, 256 - r.rest_offset);
      EXPECT_EQ(p->free_tail, p->free_head);
      EXPECT_EQ(p->free_count, 1);
    } else {
      EXPECT_EQ(p->free_head, nullptr) << r.request;
      EXPECT_EQ(p->free_tail, nullptr);
      EXPECT_EQ(p->free_count, 0);
    }
  }
}

TEST_F(PoolManager, FirstFitAndBlocksOfTheirOwnSize) {
  pool_id p = pool_register(cs("p"), 64);
  void* small = pool_new_object(p, 64);  // the whole first block
  EXPECT_EQ(p->block_count, 1);
  void* big = pool_new_object(p, 200);   // larger than a block: a block of its own size
  EXPECT_EQ(p->block_count, 2);
  EXPECT_EQ(p->block_list->total_bytes, 200u + pool_block_header_bytes);
  EXPECT_EQ(big, space_of(p->block_list));
  EXPECT_NE(small, big);

  // After the reset the newest block comes first on the free list.
  EXPECT_EQ(pool_reset(p), 2);
  EXPECT_EQ(p->free_count, 2);
  EXPECT_EQ(pool_new_object(p, 150), big);  // splits, leaving 48 bytes at 152
  EXPECT_EQ(distance(big, p->free_head), 152);
  // 60 bytes skip the 48-byte rest and take the old 64-byte block whole.
  EXPECT_EQ(pool_new_object(p, 60), small);
  EXPECT_EQ(p->free_count, 1);
  EXPECT_EQ(p->free_tail, p->free_head);
  // Nothing fits 100 bytes: a new standard-sized block would be too small, so it gets 100.
  void* third = pool_new_object(p, 100);
  EXPECT_EQ(third, space_of(p->block_list));
  EXPECT_EQ(p->block_list->total_bytes, 100u + pool_block_header_bytes);
  EXPECT_EQ(p->block_count, 3);
}

TEST_F(PoolManager, ResetAndRelease) {
  pool_id p = pool_register(cs("p"), 64);
  EXPECT_EQ(pool_reset(p), 0);
  for (int k = 0; k < 5; ++k) pool_new_object(p, 40);
  ASSERT_EQ(p->block_count, 5);
  const pool_block* newest = p->block_list;
  EXPECT_EQ(pool_reset(p), 5);
  EXPECT_EQ(pool_new_object(p, 8), space_of(newest));

  pool_release(p);
  EXPECT_FALSE(p->active);
  EXPECT_EQ(p->block_list, nullptr);
  EXPECT_EQ(p->free_head, nullptr);
  EXPECT_EQ(p->block_count, 5);  // the counts keep their old values
  EXPECT_EQ(pool_reset(p), 0);
  void* again = pool_new_object(p, 24);
  ASSERT_NE(p->block_list, nullptr);
  EXPECT_EQ(again, space_of(p->block_list));
  EXPECT_EQ(p->block_list->next, nullptr);
  EXPECT_EQ(pool_reset(p), 1);
}

TEST_F(PoolManager, ObjectsAreWordAlignedAndDisjoint) {
  pool_id p = pool_register(cs("p"), 1000);
  std::byte* prev = nullptr;
  for (int32_t n : {1, 3, 7, 9, 13, 24}) {
    auto* object = static_cast<std::byte*>(pool_new_object(p, n));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % pool_word_bytes, 0u) << n;
    if (prev != nullptr) {
      EXPECT_GE(object, prev);
    }
    prev = object + n;
  }
  auto* links = pool_new_objects<void*>(p, 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(links) % alignof(void*), 0u);
}

TEST_F(PoolManager, TinyObjectsNeverOverlapTheFreeList) {
  // Requests below a free piece's size used to split off a rest that overlapped the piece's own
  // link, so the free list led into the objects. Fill many tiny objects over several blocks and
  // check that none is overwritten and the free list stays a clean chain.
  pool_id p = pool_register(cs("p"), 128);
  std::vector<unsigned char*> objects;
  for (int k = 0; k < 300; ++k) {
    const int32_t n = 1 + k % 8;
    auto* object = static_cast<unsigned char*>(pool_new_object(p, n));
    std::memset(object, k & 0xFF, static_cast<std::size_t>(n));
    objects.push_back(object);
  }
  for (int k = 0; k < 300; ++k) {
    const int32_t n = 1 + k % 8;
    for (int32_t b = 0; b < n; ++b) ASSERT_EQ(objects[k][b], k & 0xFF) << "object " << k;
  }
  int32_t pieces = 0;
  for (pool_free_piece* f = p->free_head; f != nullptr; f = f->link) {
    ASSERT_LE(++pieces, p->free_count);
    EXPECT_GE(f->size, static_cast<std::uint32_t>(pool_min_block_size));
  }
  EXPECT_EQ(pieces, p->free_count);
}

TEST_F(PoolManager, FirstFitIsTheListWalksAfterManyBlocks) {
  // Large requests leave a small rest at the end of each block, which the search skips without
  // walking; every object must still be the first piece of the free list that holds it (or the
  // start of a new block), for sizes that fit the rests, sizes that do not, and after resets.
  pool_id p = pool_register(cs("p"), 256);
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int k = 0; k < 6000; ++k) {
    if (k % 1500 == 1499) pool_reset(p);
    const int32_t n = next(4) == 0 ? static_cast<int32_t>(1 + next(40)) : static_cast<int32_t>(100 + next(120));
    const pool_free_piece* expected = p->free_head;
    while (expected != nullptr && expected->size < static_cast<std::uint32_t>(n)) expected = expected->link;
    const int32_t blocks = p->block_count;
    void* object = pool_new_object(p, n);
    if (expected != nullptr) {
      ASSERT_EQ(object, expected) << "request " << k << " of " << n;
      ASSERT_EQ(p->block_count, blocks);
    } else {
      ASSERT_EQ(p->block_count, blocks + 1) << "request " << k;
      ASSERT_EQ(object, space_of(p->block_list)) << "request " << k;
    }
  }
  EXPECT_GT(p->block_count, 100);
}

TEST(PoolManagerStops, BadRequestsAreInternalErrors) {
  test::expect_internal_error("Unable to allocate a new object", [] {
    pool_new_object(pool_register(cs("p"), 64), -1);
  });
  test::expect_internal_error("Unable to allocate a new object", [] {
    pool_new_objects<double>(pool_register(cs("p"), 64), 0x40000000);
  });
}

}  // namespace
}  // namespace lor
