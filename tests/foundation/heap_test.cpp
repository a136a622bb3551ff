#include "foundation/heap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace {

using namespace lor;
using words = std::vector<std::uint64_t>;

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t header_of(const void* data) { return at(data) - heap_word_bytes; }
std::uintptr_t plus_words(std::uintptr_t a, std::uint64_t n) { return a + n * heap_word_bytes; }

void* pool_head() {
  void* pool = nullptr;
  void* free_list = nullptr;
  heap_list_heads(pool, free_list);
  return pool;
}
void* free_head() {
  void* pool = nullptr;
  void* free_list = nullptr;
  heap_list_heads(pool, free_list);
  return free_list;
}
words sizes(void* member) {
  words out;
  for (; member != nullptr; member = heap_member_next(member)) out.push_back(heap_member_words(member));
  return out;
}

void* alloc_words(std::uint32_t n) {
  void* p = nullptr;
  heap_allocate(p, n * heap_word_bytes);
  return p;
}
void* alloc_permanent_words(std::uint32_t n) {
  void* p = nullptr;
  heap_allocate_permanent(p, n * heap_word_bytes);
  return p;
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { heap_init(); }
};

// The first allocation of an empty level: chunk size, block size and what stays free. Covers the
// rounding of bytes to words, the 8192-word chunk up to n + 3 = 8192, whole pages beyond it, and
// the split rule (a remainder of 12 words is split off, one of 11 is not).
TEST_F(HeapTest, FirstBlockOfAnEmptyLevel) {
  struct row {
    std::uint32_t bytes;
    std::uint32_t block;
    std::uint64_t chunk;
    words free_blocks;
  };
  const row rows[] = {
      {0, 2, 8192, {8188}},
      {1, 2, 8192, {8188}},
      {8, 2, 8192, {8188}},
      {9, 3, 8192, {8187}},
      {8177 * 8, 8178, 8192, {12}},    // body 8190 = n + 13: split
      {8177 * 8 + 1, 8190, 8192, {}},  // n = 8178, body = n + 12: taken whole
      {8189 * 8, 8190, 8192, {}},      // n + 3 = 8192: still one chunk
      {8190 * 8, 8191, 9216, {1023}},  // n + 3 = 8193: nine pages
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    heap_init();
    void* p = nullptr;
    void* returned = heap_allocate(p, r.bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(returned, p);
    EXPECT_EQ(at(p) % heap_word_bytes, 0u);
    EXPECT_EQ(heap_block_words(p), r.block);
    EXPECT_EQ(sizes(heap_chunk_list_head()), words{r.chunk});
    EXPECT_EQ(header_of(p), plus_words(at(heap_chunk_list_head()), 2));
    EXPECT_EQ(sizes(free_head()), r.free_blocks);
    EXPECT_EQ(heap_bytes_obtained(), r.chunk * heap_word_bytes);
    EXPECT_EQ(pool_head(), nullptr);
    std::memset(p, 0xA5, (r.block - 1) * heap_word_bytes);  // the whole block is usable
  }
}

TEST_F(HeapTest, FirstFitTakesTheLowestFittingBlock) {
  void* a = alloc_words(30);  // block 31
  alloc_words(1);
  void* b = alloc_words(5);  // block 6
  alloc_words(1);
  const std::uint64_t tail = 8190 - 31 - 2 - 6 - 2;
  void* const a_addr = a;
  heap_free(a);
  heap_free(b);
  ASSERT_EQ(sizes(free_head()), (words{31, 6, tail}));

  // 5 words fit both freed blocks; first fit takes a's and splits it (31 - 6 >= 12).
  void* p = alloc_words(5);
  EXPECT_EQ(p, a_addr);
  EXPECT_EQ(heap_block_words(p), 6u);
  EXPECT_EQ(sizes(free_head()), (words{25, 6, tail}));
  EXPECT_EQ(at(free_head()), plus_words(header_of(a_addr), 6));
}

TEST_F(HeapTest, NeighbouringFreesMergeInAnyOrder) {
  std::vector<int> order = {0, 1, 2};
  do {
    heap_init();
    void* blocks[3];
    for (void*& b : blocks) b = alloc_words(10);  // blocks of 11 words, touching
    void* guard = alloc_words(1);
    const std::uintptr_t first = header_of(blocks[0]);
    for (int i : order) heap_free(blocks[i]);
    EXPECT_EQ(at(free_head()), first);
    EXPECT_EQ(sizes(free_head()), (words{33, 8190 - 33 - 2}));
    heap_free(guard);  // joins both neighbours: the chunk body is one free block again
    EXPECT_EQ(sizes(free_head()), words{8190});
  } while (std::next_permutation(order.begin(), order.end()));
}

// A pool region of 25600 words left by a released level, for the chunk-merging cases.
std::uintptr_t leave_pool_region() {
  Lqqmrk();
  alloc_words(25000);  // 25 pages
  heap_release();
  EXPECT_EQ(sizes(pool_head()), words{25600});
  return at(pool_head());
}

TEST_F(HeapTest, ChunkRightBehindAChunkOfTheLevelMergesWithIt) {
  const std::uintptr_t r = leave_pool_region();
  alloc_words(100);   // chunk at r, split off the pool region
  alloc_words(8088);  // takes the rest of the chunk whole
  ASSERT_EQ(free_head(), nullptr);
  void* p = alloc_words(10);  // the next chunk lies at r + 8192 and merges with the first
  EXPECT_EQ(sizes(heap_chunk_list_head()), words{16384});
  EXPECT_EQ(header_of(p), plus_words(r, 8192));  // its own header words became free space
  EXPECT_EQ(sizes(free_head()), words{8192 - 11});
  EXPECT_EQ(sizes(pool_head()), words{9216});
  EXPECT_EQ(heap_bytes_obtained(), 25600u * heap_word_bytes);
}

TEST_F(HeapTest, ChunkRightBeforeAChunkOfTheLevelTakesOverItsHeader) {
  const std::uintptr_t r = leave_pool_region();
  Lqqmrk();
  alloc_words(8189);            // level 1: chunk at r
  alloc_permanent_words(8189);  // level 0: chunk at r + 8192
  heap_release();               // r goes back to the pool, apart from the rest
  ASSERT_EQ(sizes(pool_head()), (words{8192, 9216}));
  void* p = alloc_permanent_words(100);  // level 0 takes r, right before its chunk
  EXPECT_EQ(sizes(heap_chunk_list_head()), words{16384});
  EXPECT_EQ(at(heap_chunk_list_head()), r);
  EXPECT_EQ(header_of(p), plus_words(r, 2));
  EXPECT_EQ(sizes(free_head()), words{8192 - 101});  // the body plus the next chunk's two header words
  EXPECT_EQ(sizes(pool_head()), words{9216});
}

TEST_F(HeapTest, PoolRegionIsSplitOnlyWhenItExceedsTheRequestBy8192) {
  struct row {
    std::uint64_t region;
    std::uint64_t taken;
    words left;
  };
  constexpr std::uint64_t n = 100;
  const row rows[] = {{n, n, {}}, {n + 8192, n + 8192, {}}, {n + 8193, n, {8193}}};
  static heap_word region[n + 8193];
  for (const row& r : rows) {
    SCOPED_TRACE(r.region);
    heap_init();
    heap_set_limit(0);  // the region must come from the pool, not from growth
    region[0] = r.region;
    heap_return_to_pool(region);
    void* got = heap_take_from_pool(n);
    EXPECT_EQ(got, region);
    EXPECT_EQ(heap_member_words(got), r.taken);
    EXPECT_EQ(sizes(pool_head()), r.left);
    if (!r.left.empty()) {
      EXPECT_EQ(at(pool_head()), plus_words(at(region), n));
    }
  }
}

TEST_F(HeapTest, ReleasedChunksAreReusedWithoutGrowth) {
  Lqqmrk();
  void* p = alloc_words(10);
  heap_release();
  EXPECT_EQ(heap_current_level(), 0);
  EXPECT_EQ(sizes(pool_head()), words{8192});
  heap_set_limit(0);  // no growth from here on
  Lqqmrk();
  EXPECT_EQ(free_head(), nullptr);  // a new level starts empty
  void* q = alloc_words(10);
  EXPECT_EQ(q, p);
  heap_release();
  void* permanent = alloc_permanent_words(10);
  EXPECT_EQ(permanent, p);
  EXPECT_EQ(heap_bytes_obtained(), 8192u * heap_word_bytes);
}

// The first growth obtains 65536 bytes; the limit compares in 64 bits unsigned.
TEST_F(HeapTest, LimitRefusesGrowthBeyondIt) {
  struct row {
    std::uint64_t limit;
    bool grows;
  };
  const row rows[] = {{0, false},
                      {65535, false},
                      {65536, true},
                      {std::uint64_t{1} << 31, true},  // 2048 MB: negative as a signed 32-bit value
                      {std::uint64_t{4096} << 20, true},
                      {heap_no_limit, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.limit);
    heap_init();
    heap_set_limit(r.limit);
    heap_tolerate_next_failure();
    void* p = &p;
    heap_allocate(p, 8189 * 8);
    EXPECT_EQ(p != nullptr, r.grows);
    EXPECT_EQ(heap_bytes_obtained(), r.grows ? 65536u : 0u);
  }
}

TEST_F(HeapTest, LimitCountsTheBytesObtainedBeforeIt) {
  alloc_words(10);
  heap_set_limit(2 * 65536 - 1);
  heap_tolerate_next_failure();
  void* p = &p;
  void* returned = heap_allocate(p, 8189 * 8);  // a second chunk would pass the limit
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(returned, nullptr);
  heap_set_limit(2 * 65536);
  EXPECT_NE(alloc_words(8189), nullptr);
}

TEST_F(HeapTest, PermanentBlocksAreFreedAtAnyLevel) {
  void* p = alloc_permanent_words(10);
  Lqqmrk();
  void* scratch = alloc_words(10);
  void* nil = nullptr;
  heap_free(nil);  // a nil variable is ignored
  heap_free(scratch);
  EXPECT_EQ(scratch, nullptr);
  void* q = p;
  heap_free_permanent(q);
  EXPECT_EQ(q, nullptr);
  heap_release();
  EXPECT_EQ(alloc_permanent_words(10), p);  // back in level 0's free list

  // The typed forms go through the same operations.
  int* numbers = nullptr;
  heap_allocate(numbers, 4 * sizeof(int));
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(heap_block_words(numbers), 3u);
  heap_free(numbers);
  EXPECT_EQ(numbers, nullptr);
}

TEST_F(HeapTest, MarksNest127DeepAndUnwind) {
  std::vector<void*> blocks;
  for (int i = 1; i <= 127; ++i) {
    Lqqmrk();
    EXPECT_EQ(free_head(), nullptr);
    blocks.push_back(alloc_words(1));
  }
  EXPECT_EQ(heap_current_level(), 127);
  heap_free(blocks.back());  // a block of the current level
  for (int i = 0; i < 127; ++i) heap_release();
  EXPECT_EQ(heap_current_level(), 0);
  EXPECT_EQ(heap_bytes_obtained(), 127u * 8192 * heap_word_bytes);
}

// Level 0 keeps many free blocks in a long file (its lists are indexed beside the lists): every
// allocation there is the lowest fitting free block a walk of its free list finds, or a new chunk
// when none fits, and after every step the list ascends without two members touching. Random
// sizes and frees over some thousands of blocks; a deeper level frees level-0 blocks too.
TEST_F(HeapTest, LevelZeroAllocationsAreTheListsFirstFitAmongManyFreeBlocks) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  const auto check_list = [] {
    std::uintptr_t end = 0;
    for (void* m = free_head(); m != nullptr; m = heap_member_next(m)) {
      ASSERT_GT(at(m), end) << "free list out of order or touching";
      end = plus_words(at(m), heap_member_words(m));
    }
  };
  std::vector<void*> live;
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(step);
    const bool allocate = live.empty() || next(100) < (step < 3000 ? 70 : 45);
    if (allocate) {
      const std::uint32_t n = 1 + (next(4) == 0 ? next(1200) : next(40));
      std::uintptr_t expected = 0;
      for (void* m = free_head(); m != nullptr && expected == 0; m = heap_member_next(m)) {
        if (heap_member_words(m) >= n + 1) expected = at(m);
      }
      void* p = alloc_permanent_words(n);
      if (expected != 0) {
        EXPECT_EQ(header_of(p), expected);
      }
      live.push_back(p);
    } else {
      const std::size_t k = next(static_cast<std::uint32_t>(live.size()));
      void* p = live[k];
      live[k] = live.back();
      live.pop_back();
      if (step % 7 == 0) {
        Lqqmrk();
        heap_free_permanent(p);
        heap_release();
      } else {
        heap_free_permanent(p);
      }
    }
    if (step % 10 == 0) check_list();
  }
  // Everything freed again: each chunk's body is one free block.
  for (void* p : live) heap_free_permanent(p);
  check_list();
  std::uint64_t chunk_words = 0;
  for (void* c = heap_chunk_list_head(); c != nullptr; c = heap_member_next(c)) chunk_words += heap_member_words(c);
  std::uint64_t free_words = 0;
  for (void* m = free_head(); m != nullptr; m = heap_member_next(m)) free_words += heap_member_words(m);
  std::uint64_t chunks = 0;
  for (void* c = heap_chunk_list_head(); c != nullptr; c = heap_member_next(c)) ++chunks;
  EXPECT_EQ(free_words, chunk_words - 2 * chunks);
}

// Runs body on a clean heap in a child: the run must stop with severity 3 instead of returning.
test::child_result stopped_run(const std::function<void()>& body) {
  auto result = test::run_in_child([&] {
    heap_init();
    body();
    std::puts("returned");
  });
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out.find("returned"), std::string::npos);
  return result;
}

// The child writes "@<address>@" on standard output before the stop, so the report can be checked
// with the address it prints.
void announce(const void* p) {
  std::printf("@%ld@\n", static_cast<long>(reinterpret_cast<std::intptr_t>(p)));
  std::fflush(stdout);
}
std::string announced(const std::string& out) {
  const auto a = out.find('@');
  const auto b = out.find('@', a + 1);
  return a == std::string::npos || b == std::string::npos ? std::string() : out.substr(a + 1, b - a - 1);
}

const char* const not_in_heap =
    " ***** Attempt to free block to system heap that\n"
    " ***** was not allocated in the system heap.\n"
    " ***** Address freed is ";
const char* const before_mark =
    " ***** Attempt to free block to system heap that\n"
    " ***** was allocated before the mark was set.\n"
    " ***** Address freed is ";
const char* const out_of_memory =
    " ***** Unable to allocate additional memory.\n"
    " ***** Process quota may have been exceeded.\n\n";

TEST(HeapStops, FreeOfABlockTheLevelsDoNotHold) {
  struct row {
    const char* name;
    std::function<void()> body;
    const char* report;
  };
  static std::uint64_t outside[4];
  const row rows[] = {
      {"released level",
       [] {
         Lqqmrk();
         void* p = alloc_words(10);
         heap_release();
         announce(p);
         heap_free(p);
       },
       not_in_heap},
      {"never from the heap",
       [] {
         alloc_words(10);
         void* p = &outside[1];
         announce(p);
         heap_free(p);
       },
       not_in_heap},
      {"current level's block freed as permanent",
       [] {
         alloc_permanent_words(10);
         Lqqmrk();
         void* p = alloc_words(10);
         announce(p);
         heap_free_permanent(p);
       },
       not_in_heap},
      {"outer level's block freed after a mark",
       [] {
         void* p = alloc_words(10);
         Lqqmrk();
         alloc_words(10);
         announce(p);
         heap_free(p);
       },
       before_mark},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = stopped_run(r.body);
    const std::string address = announced(result.out);
    ASSERT_FALSE(address.empty());
    EXPECT_NE((result.out + result.err).find(r.report + address + "\n\n"), std::string::npos)
        << result.out << result.err;
  }
}

TEST(HeapStops, MarkNestingAndReleaseErrors) {
  struct row {
    const char* name;
    std::function<void()> body;
    const char* message;
    const char* out_before;
  };
  const row rows[] = {
      {"128th mark",
       [] {
         for (int i = 0; i < 127; ++i) Lqqmrk();
         std::puts("127 marks");
         std::fflush(stdout);
         Lqqmrk();
       },
       "Lqqmrk: Mark nesting too deep, increase Heap_MAX_MARKS in heap\n Heap_MAX_MARKS = 128\n", "127 marks\n"},
      {"release at level 0",
       [] {
         Lqqmrk();
         heap_release();
         heap_release();
       },
       "Error Unmarking system heap: no previous mark set.\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = stopped_run(r.body);
    EXPECT_EQ(result.err.rfind(r.message, 0), 0u) << result.err;  // the heap's own line comes first
    EXPECT_NE(result.out.find(r.out_before), std::string::npos);
  }
}

// The tolerate flag covers one failing allocation; after it, and after any successful allocation,
// the flag is clear and the next failure stops the run.
TEST(HeapStops, TolerateFlagCoversOneFailure) {
  auto failure_cleared = stopped_run([] {
    heap_set_limit(0);
    heap_tolerate_next_failure();
    void* p = &p;
    void* returned = heap_allocate(p, 16);
    std::printf("nil %d %d\n", p == nullptr, returned == nullptr);
    std::fflush(stdout);
    heap_allocate(p, 16);
  });
  EXPECT_NE(failure_cleared.out.find("nil 1 1\n"), std::string::npos);
  EXPECT_NE((failure_cleared.out + failure_cleared.err).find(out_of_memory), std::string::npos);

  auto success_cleared = stopped_run([] {
    heap_tolerate_next_failure();
    alloc_words(10);
    heap_set_limit(0);
    alloc_words(9000);  // needs a new chunk
  });
  EXPECT_NE((success_cleared.out + success_cleared.err).find(out_of_memory), std::string::npos);
}

}  // namespace
