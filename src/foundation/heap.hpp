// Heap: the kernel's only allocator. Word-counted blocks, first-fit free lists per mark level,
// 8192-word chunks from a pool fed by malloc, nested mark levels (Lqqmrk / heap_release).
//
// A word is 8 bytes on this host, so every block is pointer-aligned; the word counts of the
// algorithm (8192-word chunks, 1024-word pages, split thresholds) keep their numbers.
#pragma once
#include <cstdint>

namespace lor {

using heap_word = std::uint64_t;
constexpr std::uint32_t heap_word_bytes = sizeof(heap_word);
constexpr int32_t heap_max_marks = 128;          // levels 0..127
constexpr std::uint32_t heap_chunk_words = 8192;
constexpr std::uint32_t heap_page_words = 1024;
constexpr std::uint64_t heap_no_limit = 0xFFFFFFFFu;

// The start-up routine: puts the whole module back to its initial state (no level, no pool, no
// limit). Memory handed out before is abandoned, never given back, so tests can start clean.
void heap_init();
// How many times heap_init ran: a block taken in an earlier generation is no longer the heap's.
std::uint64_t heap_generation();
// The limit in bytes; heap_no_limit means none. Kernel control passes megabytes x 1048576, computed in 64 bits.
void heap_set_limit(std::uint64_t bytes);

// Allocators store the new address into the caller's variable and return it.
void* heap_allocate(void*& var, std::uint32_t bytes);
void* heap_allocate_permanent(void*& var, std::uint32_t bytes);
void* heap_allocate_words_permanent(void*& var, std::uint32_t words);
// Free operations set the variable to nil; a nil variable is ignored.
void heap_free(void*& var);
void heap_free_permanent(void*& var);
void heap_tolerate_next_failure();

void Lqqmrk();
void heap_release();

void heap_list_heads(void*& pool_head, void*& free_head);
void heap_spare_head(void*& head);

// Typed conveniences over the same operations.
template <class T> T* heap_allocate(T*& var, std::uint32_t bytes) {
  void* v = nullptr;
  heap_allocate(v, bytes);
  var = static_cast<T*>(v);
  return var;
}
template <class T> T* heap_allocate_permanent(T*& var, std::uint32_t bytes) {
  void* v = nullptr;
  heap_allocate_permanent(v, bytes);
  var = static_cast<T*>(v);
  return var;
}
template <class T> void heap_free(T*& var) {
  void* v = var;
  heap_free(v);
  var = nullptr;
}
template <class T> void heap_free_permanent(T*& var) {
  void* v = var;
  heap_free_permanent(v);
  var = nullptr;
}

// The same as heap_allocate_permanent for a byte count beyond 32 bits (dynamic arrays whose
// size product does not fit); a request the system cannot meet is out of memory as usual.
void* heap_allocate_permanent_wide(void*& var, std::uint64_t bytes);

// Introspection for tests and statistics: the current level, and the size in words of the block
// whose data starts at addr (its header word).
int32_t heap_current_level();
std::uint32_t heap_block_words(const void* addr);

// Read-only introspection for tests and statistics. A member of one of the heap's lists (a pool
// region or a free block from heap_list_heads, a chunk from heap_chunk_list_head) starts with its
// size in words (header included) and the link to the next member; the lists ascend by address.
std::uint64_t heap_member_words(const void* member);
void* heap_member_next(const void* member);
void* heap_chunk_list_head();  // the current level's chunks
std::uint64_t heap_bytes_obtained();

// Inner routines of the pool, declared for tests. heap_take_from_pool gives a region of at least
// `words` words (nil when the pool cannot grow); heap_return_to_pool inserts a region, whose word 0
// holds its size in words, into the pool with merging.
void* heap_take_from_pool(std::uint64_t words);
void heap_return_to_pool(void* region);

}  // namespace lor
