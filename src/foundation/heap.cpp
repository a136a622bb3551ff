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
#include <vector>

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

// An index beside an address-ordered list of the heap (level 0's free blocks and chunks, which
// grow with the input while the other levels' lists stay short): a treap keyed by address whose
// nodes also hold the member's size and the largest size in their subtree. First fit, the
// neighbours of an insertion and the member holding an address are found in logarithmic time; the
// list itself stays as it is and every answer is the one its walk gives. The nodes are the index's
// own memory, outside the heap and its limit (bookkeeping, like the record of regions obtained).
class list_index {
 public:
  void clear() {
    nodes_.clear();
    spare_.clear();
    root_ = none;
    seed_ = 0x9E3779B9u;
  }
  void insert(addr_t a, std::uint64_t size) { root_ = insert_at(root_, make(a, size)); }
  void erase(addr_t a) { root_ = erase_at(root_, a); }
  // The member at a gets a new address (between the same neighbours) and size.
  void update(addr_t a, addr_t moved_to, std::uint64_t size) { update_at(root_, a, moved_to, size); }
  // The member with the highest address below a, or 0.
  addr_t below(addr_t a) const {
    addr_t best = 0;
    for (int32_t n = root_; n != none;) {
      if (nodes_[n].addr < a) {
        best = nodes_[n].addr;
        n = nodes_[n].right;
      } else {
        n = nodes_[n].left;
      }
    }
    return best;
  }
  // The member with the lowest address whose size is at least `words`, or 0, with the member
  // before it in address order (0 for none).
  addr_t first_fit(std::uint64_t words, addr_t& before) const {
    before = 0;
    int32_t n = root_;
    if (n == none || nodes_[n].max < words) return 0;
    for (;;) {
      const node& x = nodes_[n];
      if (x.left != none && nodes_[x.left].max >= words) {
        n = x.left;
      } else if (x.size >= words) {
        // Its predecessor: the last member of its left subtree, else the last ancestor passed on
        // the right.
        for (int32_t l = x.left; l != none; l = nodes_[l].right) before = nodes_[l].addr;
        return x.addr;
      } else {
        before = x.addr;
        n = x.right;
      }
    }
  }

 private:
  static constexpr int32_t none = -1;
  struct node {
    addr_t addr;
    std::uint64_t size;
    std::uint64_t max;
    std::uint32_t priority;
    int32_t left;
    int32_t right;
  };
  std::vector<node> nodes_;
  std::vector<int32_t> spare_;
  int32_t root_ = none;
  std::uint32_t seed_ = 0x9E3779B9u;

  std::uint32_t next_priority() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }
  int32_t make(addr_t a, std::uint64_t size) {
    const node fresh{a, size, size, next_priority(), none, none};
    if (!spare_.empty()) {
      const int32_t n = spare_.back();
      spare_.pop_back();
      nodes_[static_cast<std::size_t>(n)] = fresh;
      return n;
    }
    nodes_.push_back(fresh);
    return static_cast<int32_t>(nodes_.size() - 1);
  }
  void refresh(int32_t n) {
    node& x = nodes_[static_cast<std::size_t>(n)];
    x.max = x.size;
    if (x.left != none && nodes_[x.left].max > x.max) x.max = nodes_[x.left].max;
    if (x.right != none && nodes_[x.right].max > x.max) x.max = nodes_[x.right].max;
  }
  // Splits the subtree at n into the members below a and the others.
  void split(int32_t n, addr_t a, int32_t& lower, int32_t& upper) {
    if (n == none) {
      lower = upper = none;
      return;
    }
    if (nodes_[n].addr < a) {
      split(nodes_[n].right, a, nodes_[n].right, upper);
      lower = n;
    } else {
      split(nodes_[n].left, a, lower, nodes_[n].left);
      upper = n;
    }
    refresh(n);
  }
  // Joins two subtrees, every member of the first below every member of the second.
  int32_t join(int32_t lower, int32_t upper) {
    if (lower == none) return upper;
    if (upper == none) return lower;
    if (nodes_[lower].priority > nodes_[upper].priority) {
      nodes_[lower].right = join(nodes_[lower].right, upper);
      refresh(lower);
      return lower;
    }
    nodes_[upper].left = join(lower, nodes_[upper].left);
    refresh(upper);
    return upper;
  }
  int32_t insert_at(int32_t n, int32_t fresh) {
    if (n == none) return fresh;
    if (nodes_[fresh].priority > nodes_[n].priority) {
      split(n, nodes_[fresh].addr, nodes_[fresh].left, nodes_[fresh].right);
      refresh(fresh);
      return fresh;
    }
    if (nodes_[fresh].addr < nodes_[n].addr) {
      nodes_[n].left = insert_at(nodes_[n].left, fresh);
    } else {
      nodes_[n].right = insert_at(nodes_[n].right, fresh);
    }
    refresh(n);
    return n;
  }
  bool update_at(int32_t n, addr_t a, addr_t moved_to, std::uint64_t size) {
    if (n == none) return false;
    node& x = nodes_[n];
    if (x.addr == a) {
      x.addr = moved_to;
      x.size = size;
    } else if (!update_at(a < x.addr ? x.left : x.right, a, moved_to, size)) {
      return false;
    }
    refresh(n);
    return true;
  }
  int32_t erase_at(int32_t n, addr_t a) {
    if (n == none) return none;
    if (nodes_[n].addr == a) {
      const int32_t joined = join(nodes_[n].left, nodes_[n].right);
      spare_.push_back(n);
      return joined;
    }
    if (a < nodes_[n].addr) {
      nodes_[n].left = erase_at(nodes_[n].left, a);
    } else {
      nodes_[n].right = erase_at(nodes_[n].right, a);
    }
    refresh(n);
    return n;
  }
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
  list_index level0_free;    // the indices of level 0's two lists
  list_index level0_chunks;
};

heap_state state;

level_entry& current_entry() { return state.levels[state.level]; }

// The index beside the list whose head this is, or nil for a list without one.
list_index* index_of(const heap_word& head) {
  if (&head == &state.levels[0].free_head) return &state.level0_free;
  if (&head == &state.levels[0].chunk_head) return &state.level0_chunks;
  return nullptr;
}

// Inserts region into the list with merging. Bit 1: merged with the member before it (which then
// stands for the region); bit 2: merged with the member after it.
int heap_insert_coalesce(addr_t region, heap_word& head) {
  list_index* index = index_of(head);
  const addr_t region_end = end_of(region);
  addr_t pred = 0;
  addr_t succ = static_cast<addr_t>(head);
  if (index != nullptr) {
    pred = index->below(region_end);
    succ = pred != 0 ? next_of(pred) : static_cast<addr_t>(head);
  } else {
    while (succ != 0 && succ < region_end) {
      pred = succ;
      succ = next_of(succ);
    }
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
  if (index != nullptr) {
    switch (bits) {
      case 0: index->insert(r, size_of(r)); break;
      case 1: index->update(r, r, size_of(r)); break;
      case 2: index->update(succ, r, size_of(r)); break;  // the region takes the member's place
      default:
        index->erase(succ);
        index->update(r, r, size_of(r));
        break;
    }
  }
  return bits;
}

// First fit: the link word that points at the first member of at least `words` words, or nil.
heap_word* first_fit(heap_word& head, std::uint64_t words) {
  if (const list_index* index = index_of(head)) {
    addr_t pred = 0;
    if (index->first_fit(words, pred) == 0) return nullptr;
    return pred != 0 ? link_of(pred) : &head;
  }
  heap_word* slot = &head;
  while (*slot != 0 && size_of(static_cast<addr_t>(*slot)) < words) slot = link_of(static_cast<addr_t>(*slot));
  return *slot != 0 ? slot : nullptr;
}

// The member at *slot gives its first `words` words; the rest takes its place in the list.
void split_in_place(heap_word* slot, std::uint64_t words, list_index* index) {
  const addr_t m = static_cast<addr_t>(*slot);
  const addr_t rest = offset(m, words);
  set_size(rest, size_of(m) - words);
  set_next(rest, next_of(m));
  *slot = static_cast<heap_word>(rest);
  set_size(m, words);
  if (index != nullptr) index->update(m, rest, size_of(rest));
}

// The member at *slot leaves the list whole.
void unlink_at(heap_word* slot, list_index* index) {
  const addr_t m = static_cast<addr_t>(*slot);
  *slot = static_cast<heap_word>(next_of(m));
  if (index != nullptr) index->erase(m);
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
        unlink_at(slot, nullptr);
      } else {
        split_in_place(slot, n, nullptr);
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
    split_in_place(slot, need, index_of(entry.free_head));
  } else {
    unlink_at(slot, index_of(entry.free_head));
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
    // The chunk that can hold the header: the last one starting at or below it.
    addr_t holder = 0;
    if (const list_index* index = index_of(state.levels[l].chunk_head)) {
      holder = index->below(header + 1);
    } else {
      for (addr_t c = static_cast<addr_t>(state.levels[l].chunk_head); c != 0 && c <= header; c = next_of(c)) holder = c;
    }
    if (holder != 0 && header < end_of(holder)) {
      if (l < level) rt_report_free_before_mark(address);
      heap_insert_coalesce(header, state.levels[l].free_head);
      return;
    }
  }
  rt_report_free_not_in_heap(address);
}

std::uint64_t words_for_bytes(std::uint64_t bytes) {
  return bytes / heap_word_bytes + (bytes % heap_word_bytes != 0 ? 1 : 0);
}

}  // namespace

std::uint64_t generation = 0;

void heap_init() {
  const obtained_record kept = state.obtained;
  state = heap_state{};
  state.obtained = kept;
  ++generation;
}

std::uint64_t heap_generation() { return generation; }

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
