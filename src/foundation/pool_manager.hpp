// Poolmanager: named pools of objects of any size, carved first fit from blocks at heap level 0.
//
// Objects are never given back one by one: a pool is reset between program units (every block
// becomes one free piece again and stays allocated) or released (its blocks go back to the heap).
// An object has no header; a free piece keeps its size and its link in its first two words.
//
// A pool word is 8 bytes on this host, so objects and pieces stay pointer-aligned: a block header
// is two words (16 bytes), a block holds at least two words of object space (one free piece), and
// a split leaves the rest starting at the request rounded up to a whole word. A piece is split only
// when it exceeds the request by more than 48 bytes.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t pool_word_bytes = 8;
constexpr int32_t pool_name_length = 20;
constexpr int32_t pool_block_header_bytes = 2 * pool_word_bytes;
constexpr int32_t pool_min_block_size = 2 * pool_word_bytes;
constexpr int32_t pool_split_slack = 48;

// A block: this header, then its object space.
struct pool_block {
  std::uint32_t total_bytes;  // including the header
  pool_block* next;           // the list runs from the newest block to the oldest
};
static_assert(sizeof(pool_block) == pool_block_header_bytes);

// A stretch of object space that is not handed out.
struct pool_free_piece {
  std::uint32_t size;  // bytes
  pool_free_piece* link;
};
static_assert(sizeof(pool_free_piece) <= pool_min_block_size);

// One record per pool; its address is the pool id that callers hold.
struct pool_record {
  pool_record* chain_link = nullptr;
  pool_record* id = nullptr;
  bool active = false;
  int32_t block_size = 0;   // object space of a standard block, at least 16
  int32_t block_bytes = 0;  // block size + the header
  int32_t free_count = 0;
  pool_free_piece* free_head = nullptr;
  pool_free_piece* free_tail = nullptr;
  // The free list from its head through skip_last holds no piece larger than skip_largest: a
  // request for more starts after it (the first fit is the same, without walking the pieces that
  // earlier requests left behind, one at the end of each block). nullptr: no such stretch.
  pool_free_piece* skip_last = nullptr;
  std::uint32_t skip_largest = 0;
  int32_t block_count = 0;
  pool_block* block_list = nullptr;  // most recently allocated block
  fixed_string<pool_name_length> name;
};
using pool_id = pool_record*;

// Registers a pool; reports "Unable to register thing" when no record can be had.
pool_id pool_register(counted_string name, int32_t block_size);
bool pool_safe_register(counted_string name, int32_t block_size, pool_id& id);

// A new object of that many bytes, not cleared. Reports "Unable to allocate a new object".
void* pool_new_object(pool_id pool, int32_t bytes);
bool pool_take(pool_id pool, int32_t bytes, void*& var);

// Every block becomes one free piece again; returns the number of blocks.
int32_t pool_reset(pool_id pool);
// Gives every block back to the heap and marks the pool inactive; it can take objects again.
void pool_release(pool_id pool);
// A pool of that name that was released, active again, or nil: a scratch pool registered for each
// use would leave a record in the registry every time.
pool_id pool_reuse_released(counted_string name);

bool pool_new_block(pool_id pool, int32_t bytes);
void pool_add_free_piece(pool_id pool, pool_block* block);

// Sets up the module: the static record of "Pool Registry" heads the chain. Runs right after the
// thing registries' initialiser; tests run it to start clean.
void pool_module_init();

// Typed face: room for count records of type T, not cleared.
template <class T> T* pool_new_objects(pool_id pool, int32_t count) {
  static_assert(alignof(T) <= pool_word_bytes, "pool objects are aligned to 8 bytes");
  const std::int64_t bytes = std::int64_t{count} * static_cast<std::int64_t>(sizeof(T));
  return static_cast<T*>(
      pool_new_object(pool, bytes < 0 || bytes > 0x7FFFFFFF ? -1 : static_cast<int32_t>(bytes)));
}

// Back to the start state, before pool_module_init (tests start clean); the memory goes with the heap's.
void pool_module_reset();

}  // namespace lor
