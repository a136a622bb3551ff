// Heap with mark levels.
//
// Memory comes from malloc into the pool and is never given back to the system. A mark level takes
// chunks from the pool and cuts them into blocks; releasing the level hands its chunks back to the
// pool. The pool, and per level the chunk list and the free-block list, are singly linked lists in
// ascending address order whose touching members are merged on insertion. Every member starts
// with its size in words and its link; an allocated block keeps only the size word, in front of
// the address the caller gets.
//
// Addresses are handled as integers (uintptr_t) so that ordering and arithmetic across regions
// obtained separately from the system are well defined.
#include "foundation/heap.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

using addr_t = std::uintptr_t;

constexpr std::uint64_t split_block_min = 12;      // smallest remainder split off a free block
constexpr std::uint64_t pool_split_excess = 8192;  // a pool region larger by more than this is split
constexpr std::uint64_t chunk_header_words = 2;
// Growth beyond 1 TiB is refused without asking the system.
constexpr std::uint64_t max_request_words = (std::uint64_t{1} << 40) / heap_word_bytes - 1;

heap_word* words_at(addr_t a) { return reinterpret_cast<heap_word*>(a); }
std::uint64_t size_of(addr_t a) { return words_at(a)[0]; }
void set_size(addr_t a, std::uint64_t words) { words_at(a)[0] = words; }
addr_t next_of(addr_t a) { return static_cast<addr_t>(words_at(a)[1]); }
void set_next(addr_t a, addr_t next) { words_at(a)[1] = static_cast<heap_word>(next); }
heap_word* link_of(addr_t a) { return &words_at(a)[1]; }
addr_t end_of(addr_t a) { return a + size_of(a) * heap_word_bytes; }
addr_t offset(addr_t a, std::uint64_t words) { return a + words * heap_word_bytes; }

// List heads are words too, so a walk can keep the word that points at the member it stands on.
struct level_entry {
  heap_word free_head = 0;
  heap_word chunk_head = 0;
};

// Every region obtained from the system, for the whole process. heap_init abandons the heap's
// memory without giving it back, so addresses handed out before stay valid; this record keeps
// that memory reachable (leak checkers do not report it).
struct obtained_record {
  void** regions = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  void add(void* region) {
    if (count == capacity) {
      const std::size_t grown = capacity == 0 ? 256 : capacity * 2;
      void* bigger = std::realloc(regions, grown * sizeof(void*));
      if (bigger == nullptr) return;  // bookkeeping only: the region itself is in use either way
      regions = static_cast<void**>(bigger);
      capacity = grown;
    }
    regions[count++] = region;
  }
};

struct heap_state {
  std::uint64_t bytes_obtained = 0;
  std::uint64_t limit = heap_no_limit;
  int32_t level = 0;
  heap_word pool_head = 0;
  heap_word spare_head = 0;
  level_entry levels[heap_max_marks] = {};
  bool tolerate = false;
  bool traceback_guard = false;
  obtained_record obtained;  // kept by heap_init
};

heap_state state;

level_entry& current_entry() { return state.levels[state.level]; }

// Inserts region into the list with merging. Bit 1: merged with the member before it (which then
// stands for the region); bit 2: merged with the member after it.
int heap_insert_coalesce(addr_t region, heap_word& head) {
  const addr_t region_end = end_of(region);
  addr_t pred = 0;
  addr_t succ = static_cast<addr_t>(head);
  while (succ != 0 && succ < region_end) {
    pred = succ;
    succ = next_of(succ);
  }
  int bits = 0;
  addr_t r = region;
  if (pred != 0 && end_of(pred) == region) {
    set_size(pred, size_of(pred) + size_of(region));
    r = pred;
    bits |= 1;
  } else if (pred != 0) {
    set_next(pred, region);
  } else {
    head = static_cast<heap_word>(region);
  }
  if (succ != 0 && end_of(r) == succ) {
    set_size(r, size_of(r) + size_of(succ));
    set_next(r, next_of(succ));
    bits |= 2;
  } else {
    set_next(r, succ);
  }
  return bits;
}

// First fit: the link word that points at the first member of at least `words` words, or nil.
heap_word* first_fit(heap_word& head, std::uint64_t words) {
  heap_word* slot = &head;
  while (*slot != 0 && size_of(static_cast<addr_t>(*slot)) < words) slot = link_of(static_cast<addr_t>(*slot));
  return *slot != 0 ? slot : nullptr;
}

// The member at *slot gives its first `words` words; the rest takes its place in the list.
void split_in_place(heap_word* slot, std::uint64_t words) {
  const addr_t m = static_cast<addr_t>(*slot);
  const addr_t rest = offset(m, words);
  set_size(rest, size_of(m) - words);
  set_next(rest, next_of(m));
  *slot = static_cast<heap_word>(rest);
  set_size(m, words);
}

// Grows the pool by one region of n words; false when the limit or the system refuses.
bool grow_pool(std::uint64_t n) {
  if (n > max_request_words) return false;
  const std::uint64_t bytes = n * heap_word_bytes;
  if (state.limit != heap_no_limit && (bytes > state.limit || state.bytes_obtained > state.limit - bytes))
    return false;
  void* memory = std::malloc(static_cast<std::size_t>(bytes));
  if (memory == nullptr) return false;
  state.bytes_obtained += bytes;
  state.obtained.add(memory);
  const addr_t region = reinterpret_cast<addr_t>(memory);
  set_size(region, n);
  heap_insert_coalesce(region, state.pool_head);
  return true;
}

addr_t take_from_pool(std::uint64_t n) {
  for (;;) {
    if (heap_word* slot = first_fit(state.pool_head, n)) {
      const addr_t region = static_cast<addr_t>(*slot);
      if (size_of(region) <= n + pool_split_excess) {
        *slot = static_cast<heap_word>(next_of(region));
      } else {
        split_in_place(slot, n);
      }
      return region;
    }
    if (!grow_pool(n)) return 0;
  }
}

void heap_traceback_once() {
  if (state.traceback_guard) return;
  state.traceback_guard = true;
  rt_traceback();
  state.traceback_guard = false;
}

[[noreturn]] void heap_mark_error_stop() {
  heap_traceback_once();
  rt_raise_exit_severity(severity_fatal);
  rt_terminate();
}

// The chunk for a block of n data words: 8192 words when n + 3 fit in it, else whole pages that
// hold n + 3 words.
std::uint64_t chunk_words_for(std::uint64_t n) {
  if (n + 3 <= heap_chunk_words) return heap_chunk_words;
  return (n + 3 + heap_page_words - 1) / heap_page_words * heap_page_words;
}

void* heap_allocate_at_level(void*& var, std::uint64_t n, int32_t level) {
  if (n == 0) n = 1;
  const std::uint64_t need = n + 1;
  level_entry& entry = state.levels[level];
  heap_word* slot = first_fit(entry.free_head, need);
  if (slot == nullptr) {
    const addr_t chunk = n <= max_request_words ? take_from_pool(chunk_words_for(n)) : 0;
    if (chunk == 0) {
      if (state.tolerate) {
        var = nullptr;
        state.tolerate = false;
        return nullptr;
      }
      rt_report_out_of_memory();
    }
    const std::uint64_t chunk_size = size_of(chunk);
    addr_t free_start = offset(chunk, chunk_header_words);
    std::uint64_t free_words = chunk_size - chunk_header_words;
    const int bits = heap_insert_coalesce(chunk, entry.chunk_head);
    if (bits & 1) {  // the chunk's own header words are no longer needed
      free_start = chunk;
      free_words = chunk_size;
    }
    if (bits & 2) free_words += chunk_header_words;  // the next chunk's header words become free
    set_size(free_start, free_words);
    heap_insert_coalesce(free_start, entry.free_head);
    slot = first_fit(entry.free_head, need);
  }
  const addr_t block = static_cast<addr_t>(*slot);
  if (size_of(block) - need >= split_block_min) {
    split_in_place(slot, need);
  } else {
    *slot = static_cast<heap_word>(next_of(block));
  }
  state.tolerate = false;
  void* data = words_at(block) + 1;
  var = data;
  return data;
}

void heap_free_at_level(void*& var, int32_t level) {
  if (var == nullptr) return;
  const void* address = var;
  const addr_t header = reinterpret_cast<addr_t>(var) - heap_word_bytes;
  var = nullptr;
  for (int32_t l = level; l >= 0; --l) {
    for (addr_t c = static_cast<addr_t>(state.levels[l].chunk_head); c != 0 && c <= header; c = next_of(c)) {
      if (header < end_of(c)) {
        if (l < level) rt_report_free_before_mark(address);
        heap_insert_coalesce(header, state.levels[l].free_head);
        return;
      }
    }
  }
  rt_report_free_not_in_heap(address);
}

std::uint64_t words_for_bytes(std::uint64_t bytes) {
  return bytes / heap_word_bytes + (bytes % heap_word_bytes != 0 ? 1 : 0);
}

}  // namespace

void heap_init() {
  const obtained_record kept = state.obtained;
  state = heap_state{};
  state.obtained = kept;
}

void heap_set_limit(std::uint64_t bytes) { state.limit = bytes; }

void* heap_allocate(void*& var, std::uint32_t bytes) {
  return heap_allocate_at_level(var, words_for_bytes(bytes), state.level);
}

void* heap_allocate_permanent(void*& var, std::uint32_t bytes) {
  return heap_allocate_at_level(var, words_for_bytes(bytes), 0);
}

void* heap_allocate_permanent_wide(void*& var, std::uint64_t bytes) {
  return heap_allocate_at_level(var, words_for_bytes(bytes), 0);
}

void* heap_allocate_words_permanent(void*& var, std::uint32_t words) { return heap_allocate_at_level(var, words, 0); }

void heap_free(void*& var) { heap_free_at_level(var, state.level); }

void heap_free_permanent(void*& var) { heap_free_at_level(var, 0); }

void heap_tolerate_next_failure() { state.tolerate = true; }

void Lqqmrk() {
  if (state.level + 1 >= heap_max_marks) {
    std::fprintf(stderr, "Lqqmrk: Mark nesting too deep, increase Heap_MAX_MARKS in heap\n Heap_MAX_MARKS = %d\n",
                 static_cast<int>(heap_max_marks));
    heap_mark_error_stop();
  }
  ++state.level;
  current_entry() = level_entry{};
}

void heap_release() {
  if (state.level == 0) {
    std::fprintf(stderr, "Error Unmarking system heap: no previous mark set.\n");
    heap_mark_error_stop();
  }
  addr_t chunk = static_cast<addr_t>(current_entry().chunk_head);
  while (chunk != 0) {
    const addr_t next = next_of(chunk);
    heap_insert_coalesce(chunk, state.pool_head);
    chunk = next;
  }
  current_entry() = level_entry{};
  --state.level;
}

void heap_list_heads(void*& pool_head, void*& free_head) {
  pool_head = reinterpret_cast<void*>(static_cast<addr_t>(state.pool_head));
  free_head = reinterpret_cast<void*>(static_cast<addr_t>(current_entry().free_head));
}

void heap_spare_head(void*& head) { head = reinterpret_cast<void*>(static_cast<addr_t>(state.spare_head)); }

int32_t heap_current_level() { return state.level; }

std::uint32_t heap_block_words(const void* addr) {
  const std::uint64_t words = static_cast<const heap_word*>(addr)[-1];
  return words > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(words);
}

std::uint64_t heap_member_words(const void* member) { return static_cast<const heap_word*>(member)[0]; }

void* heap_member_next(const void* member) {
  return reinterpret_cast<void*>(static_cast<addr_t>(static_cast<const heap_word*>(member)[1]));
}

void* heap_chunk_list_head() { return reinterpret_cast<void*>(static_cast<addr_t>(current_entry().chunk_head)); }

std::uint64_t heap_bytes_obtained() { return state.bytes_obtained; }

void* heap_take_from_pool(std::uint64_t words) { return reinterpret_cast<void*>(take_from_pool(words)); }

void heap_return_to_pool(void* region) { heap_insert_coalesce(reinterpret_cast<addr_t>(region), state.pool_head); }

}  // namespace lor
