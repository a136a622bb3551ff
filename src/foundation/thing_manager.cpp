// Thingmanager: registries of numbered fixed-size records in chunks at heap level 0.
#include "foundation/thing_manager.hpp"

#include <cstring>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

constexpr int32_t registry_record_per_chunk = 10;
constexpr int32_t quick_index_per_chunk = 2;
// A chunk is one heap block; its size must fit the heap's byte count.
constexpr std::int64_t max_chunk_bytes = 0x7FFFFFFF;

// State of the module. The registry of registries lives here and not in a chunk, since it must
// exist before any record can be taken from it. Every other registry is a thing taken from it, and
// all of them are linked from chain_head, newest first.
struct thing_module_state {
  thing_registry registry_record;  // "Thing Registry": its things are the registry records
  thing_registry* chain_head = nullptr;
  thing_id registry_id = nullptr;
  thing_id quick_index_id = nullptr;
  bool checking_switch = false;
  bool initialised = false;
};
thing_module_state st;

// The internal error: it is written at once and stops the run, so the callers never go on.
void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// A free thing's first word links to the next free thing.
void* free_link(void* thing) {
  // Copied bytewise, because the storage belongs to the caller's own record type while the thing
  // is in use.
  void* next;
  std::memcpy(&next, thing, sizeof next);
  return next;
}
void set_free_link(void* thing, void* next) { std::memcpy(thing, &next, sizeof next); }

// Things lie back to back from the chunk's first number: in a chunk starting at 11 with things of
// 16 bytes, thing 13 begins 32 bytes in.
std::byte* thing_address(thing_chunk* c, int32_t number, int32_t element_bytes) {
  return c->things() + static_cast<std::size_t>(number - c->first_number) * static_cast<std::size_t>(element_bytes);
}

void fill_registry(thing_registry& r, counted_string name, int32_t element_bytes, int32_t per_chunk) {
  r.chain_link = nullptr;
  r.id = &r;
  r.active = true;
  r.element_words = thing_words_of_bytes(element_bytes);
  r.per_chunk = per_chunk <= 0 ? thing_default_per_chunk : per_chunk;
  // This product is in 32 bits; thing_register_core calls chunk_size_fits beforehand so that it
  // cannot overflow.
  r.chunk_words = thing_chunk_header_words + r.per_chunk * r.element_words;
  r.free_count = 0;
  r.free_head = r.free_tail = nullptr;
  r.chunk_count = 0;
  r.first_chunk = r.last_chunk = nullptr;
  r.quick_index = nullptr;
  r.name.assign(name);
  r.index_blocks = nullptr;
  r.index_block_count = r.index_block_capacity = 0;
  r.last_hit = nullptr;
  r.chunks_by_address = nullptr;
  r.by_address_count = r.by_address_capacity = 0;
}

bool chunk_size_fits(int32_t element_bytes, int32_t per_chunk) {
  // Works in 64 bits and applies the same default for per_chunk as fill_registry, so both judge
  // the same chunk size.
  const std::int64_t words = std::int64_t{thing_chunk_header_words} +
                             std::int64_t{per_chunk <= 0 ? thing_default_per_chunk : per_chunk} *
                                 thing_words_of_bytes(element_bytes);
  return words * thing_word_bytes <= max_chunk_bytes;
}

thing_quick_index* thing_index_block_init() {
  auto* b = static_cast<thing_quick_index*>(thing_new(st.quick_index_id));
  // A block may come from the free list with its old entries and a free link in its first word, so
  // it is cleared before use.
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  return b;
}

// Doubles a permanent pointer table of `count` entries until it holds one more.
template <class T> void grow_table(T**& table, int32_t count, int32_t& capacity) {
  if (count < capacity) return;
  // Capacities run 4, 8, 16 and so on. One doubling is enough because the callers add a single
  // entry at a time.
  const int32_t fresh_capacity = capacity == 0 ? 4 : capacity * 2;
  T** fresh = nullptr;
  heap_allocate_permanent(fresh, static_cast<std::uint32_t>(fresh_capacity) * sizeof(T*));
  if (count > 0) std::memcpy(fresh, table, count * sizeof(T*));
  heap_free_permanent(table);
  table = fresh;
  capacity = fresh_capacity;
}

// Gives the address as an integer, because ordering pointers into separate heap blocks with < has
// no specified result in C++.
std::uintptr_t things_start(const thing_chunk* c) { return reinterpret_cast<std::uintptr_t>(c) + sizeof(thing_chunk); }

// Index of the first chunk in address order whose things start above the address.
int32_t first_chunk_above(const thing_registry& r, std::uintptr_t a) {
  // Binary search: chunks before low start at or below the address, chunks from high on start
  // above it. For starts 1000, 2000 and 3000 the address 2500 gives 2 and 500 gives 0, so the
  // candidate chunk is the one before the result, if there is one.
  int32_t low = 0, high = r.by_address_count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (things_start(r.chunks_by_address[mid]) <= a) low = mid + 1;
    else high = mid;
  }
  return low;
}

void by_address_insert(thing_registry& r, thing_chunk* c) {
  // Room for one more entry must exist before the move below shifts the tail up by one place.
  grow_table(r.chunks_by_address, r.by_address_count, r.by_address_capacity);
  const int32_t at = first_chunk_above(r, things_start(c));
  std::memmove(r.chunks_by_address + at + 1, r.chunks_by_address + at,
               static_cast<std::size_t>(r.by_address_count - at) * sizeof(thing_chunk*));
  r.chunks_by_address[at] = c;
  ++r.by_address_count;
}

// Appends a block to the positional table of the registry's index blocks.
void index_table_append(thing_registry& r, thing_quick_index* b) {
  grow_table(r.index_blocks, r.index_block_count, r.index_block_capacity);
  r.index_blocks[r.index_block_count++] = b;
}

// Enters a chunk in both lookups: the address-ordered table and the blocks in number order. At
// least one block must already be in the table, and chunks must arrive in chain order, so that the
// number ranges of the blocks ascend.
void thing_index_add_chunk(thing_registry& r, thing_chunk* c) {
  by_address_insert(r, c);
  // Blocks fill in order, so the first block that is not full is the last one.
  thing_quick_index* b = r.index_blocks[r.index_block_count - 1];
  if (b->count >= thing_index_entries) {
    thing_quick_index* fresh = thing_index_block_init();
    b->next_block = fresh;
    index_table_append(r, fresh);
    b = fresh;
  }
  if (b->count == 0) b->first_number = c->first_number;
  b->chunks[b->count++] = c;
  b->last_number = c->last_number;
}

void build_quick_index(thing_registry& r) {
  r.quick_index = thing_index_block_init();
  // Only the counts restart; the capacities stay, so storage kept by free_quick_index is used
  // again.
  r.index_block_count = 0;
  r.by_address_count = 0;
  index_table_append(r, r.quick_index);
  for (thing_chunk* c = r.first_chunk; c != nullptr; c = c->next_chunk) thing_index_add_chunk(r, c);
}

// Gives the index blocks back to "Thing Quick_Index"; the positional table keeps its storage.
void free_quick_index(thing_registry& r) {
  thing_quick_index* b = r.quick_index;
  while (b != nullptr) {
    // Read before thing_free, which overwrites the first word of the block with a free link.
    thing_quick_index* next = b->next_block;
    void* v = b;
    thing_free(st.quick_index_id, v);
    b = next;
  }
  r.quick_index = nullptr;
  r.index_block_count = 0;
  r.by_address_count = 0;
}

// Adds a chunk after the last one; false when its numbers would pass the largest thing number.
bool thing_new_chunk(thing_registry& r) {
  // Numbers run on without gaps: with 10 things per chunk the chunks hold 1 to 10, 11 to 20 and so
  // on. The 64-bit sum makes the limit test possible before anything is allocated.
  const std::int64_t first = r.last_chunk == nullptr ? 1 : std::int64_t{r.last_chunk->last_number} + 1;
  const std::int64_t last = first + r.per_chunk - 1;
  if (last > 0x7FFFFFFF) return false;
  thing_chunk* c = nullptr;
  heap_allocate_permanent(c, static_cast<std::uint32_t>(r.chunk_words) * thing_word_bytes);
  c->next_chunk = nullptr;
  c->first_number = static_cast<int32_t>(first);
  c->last_number = static_cast<int32_t>(last);
  // Fresh things are not put on the free list; thing_take hands them out by advancing this number,
  // which stands one past last_number when the chunk is full.
  c->next_fresh = c->first_number;
  c->unused = 0;
  ++r.chunk_count;
  if (r.last_chunk == nullptr) r.first_chunk = c;
  else r.last_chunk->next_chunk = c;
  r.last_chunk = c;
  // An existing index is kept up to date here; without one, the next lookup that needs it builds
  // it from the whole chain.
  if (r.quick_index != nullptr) thing_index_add_chunk(r, c);
  return true;
}

// Puts every thing of the chunk on the free list in address order and marks the chunk full.
void thing_free_chunk_things(thing_registry& r, thing_chunk* c) {
  const int32_t bytes = r.element_bytes();
  for (int32_t n = c->first_number; n <= c->last_number; ++n) {
    void* t = thing_address(c, n, bytes);
    set_free_link(t, nullptr);
    if (r.free_tail == nullptr) r.free_head = t;
    else set_free_link(r.free_tail, t);
    r.free_tail = t;
    ++r.free_count;
  }
  c->next_fresh = c->last_number + 1;
}

void free_chunks_after(thing_chunk* c) {
  while (c != nullptr) {
    thing_chunk* next = c->next_chunk;
    heap_free_permanent(c);
    c = next;
  }
}

// A null result is also right for the head of the chain, so found tells that case from an id that
// is not registered.
thing_registry* chain_predecessor(thing_id id, bool& found) {
  thing_registry* pred = nullptr;
  for (thing_registry* r = st.chain_head; r != nullptr; pred = r, r = r->chain_link) {
    if (r == id) {
      found = true;
      return pred;
    }
  }
  found = false;
  return nullptr;
}

}  // namespace

int32_t thing_words_of_bytes(int32_t bytes) {
  const std::int64_t words = (std::int64_t{bytes} + thing_word_bytes - 1) / thing_word_bytes;
  // Even a thing of zero bytes takes a word, since a free thing has to hold its link.
  if (words < 1) return 1;
  return words > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(words);
}

void thing_module_init() {
  st.chain_head = nullptr;
  st.checking_switch = false;
  st.quick_index_id = nullptr;
  // The first registry is filled by hand, because thing_register takes its record from
  // registry_id. It must be in the chain before the index registry is registered, which links
  // itself in front of it.
  fill_registry(st.registry_record, cs("Thing Registry"), static_cast<int32_t>(sizeof(thing_registry)),
                registry_record_per_chunk);
  st.registry_id = &st.registry_record;
  st.chain_head = st.registry_id;
  st.initialised = true;
  st.quick_index_id =
      thing_register(cs("Thing Quick_Index"), static_cast<int32_t>(sizeof(thing_quick_index)),
                                 quick_index_per_chunk);
}

bool thing_register_core(counted_string name, int32_t element_bytes, int32_t per_chunk, thing_id& id) {
  // Checked before a record is taken, so a refused size uses up nothing. On either failure id is
  // left unchanged.
  if (!chunk_size_fits(element_bytes, per_chunk)) return false;
  void* record = nullptr;
  if (!thing_take(st.registry_id, record)) return false;
  auto* r = new (record) thing_registry();
  fill_registry(*r, name, element_bytes, per_chunk);
  r->chain_link = st.chain_head;
  st.chain_head = r;
  id = r;
  return true;
}

thing_id thing_register(counted_string name, int32_t element_bytes, int32_t per_chunk) {
  thing_id id = nullptr;
  if (!thing_register_core(name, element_bytes, per_chunk, id)) internal_error("Unable to register thing");
  return id;
}

thing_id thing_find_registry(counted_string name) {
  const fixed_string<thing_name_length> wanted(name);
  // The newest registration comes first in the chain, so it wins when a name occurs twice.
  for (thing_registry* r = st.chain_head; r != nullptr; r = r->chain_link)
    if (r->name.equals(wanted.view())) return r;
  return nullptr;
}

// Serves the free list first, then the unused end of the last chunk, and adds a chunk only when
// both are exhausted. With one chunk of 1 to 10, next_fresh at 11 and no free things, it adds 11
// to 20 and hands out 11. The contents are not cleared.
bool thing_take(thing_id id, void*& var) {
  thing_registry& r = *id;
  if (r.last_chunk == nullptr ||
      (r.last_chunk->last_number < r.last_chunk->next_fresh && r.free_head == nullptr)) {
    if (!thing_new_chunk(r)) return false;
  }
  if (r.free_count < 1) {
    thing_chunk* c = r.last_chunk;
    var = thing_address(c, c->next_fresh, r.element_bytes());
    ++c->next_fresh;
    return true;
  }
  void* t = r.free_head;
  --r.free_count;
  r.free_head = free_link(t);
  if (r.free_head == nullptr) r.free_tail = nullptr;
  var = t;
  return true;
}

void* thing_new(thing_id id) {
  void* t = nullptr;
  if (!thing_take(id, t)) internal_error("Unable to allocate a new thing");
  return t;
}

// Pushes the thing at the front, so the one freed last is reused first. It must be in use and
// belong to this registry. The caller's pointer becomes null, and a null pointer is ignored.
void thing_free(thing_id id, void*& var) {
  if (var == nullptr) return;
  thing_registry& r = *id;
  set_free_link(var, r.free_head);
  r.free_head = var;
  if (r.free_tail == nullptr) r.free_tail = var;
  ++r.free_count;
  var = nullptr;
}

// Takes back all things, keeps only the first chunk and returns how many were in use. With 10 per
// chunk, three chunks, next_fresh at 24 and 4 free things, 20 + 3 were handed out and 19 are in
// use.
int32_t thing_reset(thing_id id) {
  thing_registry& r = *id;
  // Holds when everything is free and also when there is no chunk, so last_chunk is not null
  // below.
  if (std::int64_t{r.chunk_count} * r.per_chunk == r.free_count) return 0;
  // Every chunk but the last is full.
  const std::int64_t handed_out = std::int64_t{r.chunk_count - 1} * r.per_chunk +
                                  (r.last_chunk->next_fresh - r.last_chunk->first_number);
  const auto in_use = static_cast<int32_t>(handed_out - r.free_count);
  r.free_count = 0;
  r.free_head = r.free_tail = nullptr;
  thing_free_chunk_things(r, r.first_chunk);
  free_chunks_after(r.first_chunk->next_chunk);
  r.first_chunk->next_chunk = nullptr;
  r.chunk_count = 1;
  r.last_chunk = r.first_chunk;
  // The latest hit and the index may refer to chunks that have just been freed, so both are
  // dropped.
  r.last_hit = nullptr;
  free_quick_index(r);
  return in_use;
}

void thing_deregister(thing_id& id) {
  if (id == nullptr) return;
  bool found = false;
  thing_registry* pred = chain_predecessor(id, found);
  if (!found) {
    internal_error("deregistering inactive thing");
    return;
  }
  thing_registry& r = *id;
  free_chunks_after(r.first_chunk);
  r.first_chunk = r.last_chunk = r.last_hit = nullptr;
  r.free_head = r.free_tail = nullptr;
  free_quick_index(r);
  heap_free_permanent(r.index_blocks);
  r.index_block_capacity = 0;
  heap_free_permanent(r.chunks_by_address);
  r.by_address_capacity = 0;
  // The chain is relinked while the record is still whole; thing_free below writes a free link
  // over its first word.
  if (pred == nullptr) st.chain_head = r.chain_link;
  else pred->chain_link = r.chain_link;
  r.active = false;
  void* record = id;
  thing_free(st.registry_id, record);
  id = nullptr;
}

void* thing_pointer_of_number_slow(thing_id id, int32_t number, bool missing_allowed) {
  thing_registry& r = *id;
  if (r.quick_index == nullptr) {
    build_quick_index(r);
    // Asks whether a chunk covers the number, not whether that thing was handed out. With 10 per
    // chunk, number 23 gives 22 / 10 = 2 and needs at least three chunks; the lookup is then
    // repeated with the index in place.
    if (number >= 1 && (number - 1) / r.per_chunk < r.chunk_count) return thing_pointer_of_number(id, number, false);
  }
  if (!missing_allowed) internal_error("thing_number has no storage assigned");
  return nullptr;
}

int32_t thing_number_of_pointer(thing_id id, const void* address) {
  thing_registry& r = *id;
  if (r.chunk_count == 0) return 0;
  // The chunk of the latest hit is tried first, then the one whose things start nearest below the
  // address in the address-ordered table (chunks never overlap, so no other can hold it).
  if (r.quick_index == nullptr) build_quick_index(r);
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  const auto bytes = static_cast<std::uintptr_t>(r.element_bytes());
  // From a chunk's first thing to the start of its last thing, both included.
  const std::uintptr_t span = static_cast<std::uintptr_t>(r.per_chunk - 1) * bytes;
  auto offset_in = [a](const thing_chunk* c) { return a - things_start(c); };  // wraps below the chunk
  thing_chunk* c = r.last_hit;
  if (c == nullptr || offset_in(c) > span) {
    const int32_t above = first_chunk_above(r, a);
    if (above == 0) return 0;
    c = r.chunks_by_address[above - 1];
    if (offset_in(c) > span) return 0;
    r.last_hit = c;
  }
  return c->first_number + static_cast<int32_t>(offset_in(c) / bytes);
}

int32_t thing_number_of_pointer_checked(thing_id id, const void* address) {
  const int32_t number = thing_number_of_pointer(id, address);
  if (number == 0) {
    msg_report_p1(msg_internal_error, cs("thing_pointer has no storage assigned"));
    rt_report_missing_return("Thingmanager_thingpoint5b7yn");
  }
  return number;
}

// Also true for a thing that is free or not yet handed out, since only the position within a chunk
// is tested.
bool thing_pointer_is_valid(thing_id id, const void* address) { return thing_number_of_pointer(id, address) > 0; }

void thing_iter_start(thing_id id, thing_iterator& it) {
  // The iterator delivers whole runs and cannot skip free things, whose first word holds a link.
  // After thing_reset it is therefore refused until the kept chunk has been handed out again.
  if (id->free_count != 0) {
    internal_error("iterator over freed things");
    return;
  }
  it.next_chunk = id->first_chunk;
  it.id = id;
  it.element_bytes = id->element_bytes();
}

void thing_iter_next(thing_iterator& it, void*& first, int32_t& count, int32_t& element_bytes) {
  element_bytes = it.element_bytes;
  thing_chunk* c = it.next_chunk;
  if (c == nullptr) {
    first = nullptr;
    count = 0;
    return;
  }
  first = c->things();
  // Only the handed-out part counts: chunks of 10 with next_fresh at 24 in the third give runs of
  // 10, 10 and 3, and then null with 0.
  count = c->next_fresh - c->first_number;
  it.next_chunk = c->next_chunk;
}

void thing_check_id(thing_id id) {
  if (!st.checking_switch) return;
  bool found = false;
  // The chain walk compares addresses only, so the id is not dereferenced until it is known to be
  // registered.
  chain_predecessor(id, found);
  if (!found) {
    internal_error("nonregistered thing_id used");
    return;
  }
  if (!id->active) internal_error("nonactive thing_id used");
}

// Leaves registry_id null, so thing_module_init must run again before anything can be registered.
void thing_module_reset() { st = thing_module_state{}; }

}  // namespace lor
