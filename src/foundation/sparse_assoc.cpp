// Sparseassoc: open-addressing integer maps with downward linear probing.
#include "foundation/sparse_assoc.hpp"

#include <cstdlib>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"

namespace lor {
namespace {

// Each map is a header on a module-wide chain that owns one slot table, and the add, find and
// remove functions all locate a key through the same downward probe. The probe stops at the key or
// at an empty slot, so correctness rests on two rules: a table keeps at least one empty slot, and
// no gap is left on the path between an entry's home and its slot. Adding keeps the first rule by
// growing the table, removal the second by moving entries. The module's initialiser has to run
// before a map is created, because headers come from the registry it sets up.
constexpr int32_t header_per_chunk = 100;
constexpr int32_t item_per_chunk = 100;

struct sparse_assoc_module_state {
  sparse_assoc_type* chain_head = nullptr;
  typed_registry<sparse_assoc_type> headers;
  bool initialised = false;
};
sparse_assoc_module_state st;

// The internal error: it is written at once and stops the run, so the callers never go on.
void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// The product is taken in 64 bits and rounded down, so the limit stays below the size: 3 slots
// give 2, 7 give 5.
int32_t limit_of(std::int64_t size) { return static_cast<int32_t>(size * 80 / 100); }

sparse_assoc_slot* sparse_assoc_new_table(std::int64_t n) {
  if (n > sparse_assoc_max_slots) {
    internal_error("internal: sparseassoc mapping too large");
    return nullptr;
  }
  sparse_assoc_slot* table = nullptr;
  heap_allocate_permanent(table, static_cast<std::uint32_t>(n) * sizeof(sparse_assoc_slot));
  // Only the home marks a slot as empty; key and value are not set here, so they may be read only
  // after the home has been checked.
  for (std::int64_t i = 0; i < n; ++i) table[i].home = sparse_assoc_empty_home;
  return table;
}

void sparse_assoc_free_table(sparse_assoc_type* map) { heap_free_permanent(map->table); }

// The slot of the key, or the first empty slot on its path; home receives the key's home. The
// table always keeps an empty slot, since it grows before it fills.
int32_t sparse_assoc_probe(int32_t key, const sparse_assoc_slot* table, int32_t size, int32_t& home) {
  home = sparse_assoc_home(key, size);
  int32_t i = home;
  while (table[i].home != sparse_assoc_empty_home && table[i].key != key) i = i == 0 ? size - 1 : i - 1;
  return i;
}

// Rehashes into the larger table, because homes depend on the size. Items stay where they are,
// since only their addresses are copied, but references to slots of the old table are dead
// afterwards. A table of 3 slots becomes 7 with limit 5.
void sparse_assoc_grow(sparse_assoc_type* map) {
  const std::int64_t new_size = std::int64_t{map->size} * 2 + 1;
  sparse_assoc_slot* table = sparse_assoc_new_table(new_size);
  const auto n = static_cast<int32_t>(new_size);
  for (int32_t i = 0; i < map->size; ++i) {
    const sparse_assoc_slot& old = map->table[i];
    if (old.home == sparse_assoc_empty_home) continue;
    int32_t home = 0;
    sparse_assoc_slot& s = table[sparse_assoc_probe(old.key, table, n, home)];
    s.home = home;
    s.key = old.key;
    s.value = old.value;
  }
  sparse_assoc_free_table(map);
  map->size = n;
  map->limit = limit_of(new_size);
  map->table = table;
}

void give_item_back(sparse_assoc_type* map, sparse_assoc_slot& s) {
  if (map->item_registry == nullptr) return;
  void* item = reinterpret_cast<void*>(s.value);
  thing_free(map->item_registry, item);
}

// The slot holding the key, or nullptr.
const sparse_assoc_slot* find_slot(int32_t key, const sparse_assoc_type* map) {
  int32_t home = 0;
  const sparse_assoc_slot& s = map->table[sparse_assoc_probe(key, map->table, map->size, home)];
  return s.home == sparse_assoc_empty_home ? nullptr : &s;
}

// Compares addresses without reading through the map, so a pointer that is not in the chain can be
// tested. The predecessor means something only when the result is true; it is null for the chain's
// head.
bool in_chain(const sparse_assoc_type* map, sparse_assoc_type*& pred) {
  pred = nullptr;
  for (sparse_assoc_type* m = st.chain_head; m != nullptr; pred = m, m = m->chain_link) {
    if (m == map) return true;
  }
  return false;
}

}  // namespace

void sparse_assoc_module_init() {
  st.chain_head = nullptr;
  st.headers.register_type(cs("sparse_assoc_type"), header_per_chunk);
  st.initialised = true;
}

void sparse_assoc_create(sparse_assoc_type*& map, counted_string name, int32_t expected_keys, int32_t item_bytes,
                        bool useritems, std::intptr_t default_value) {
  if (item_bytes < 1 && !useritems) {
    internal_error("confusing parms: size<=0&!useritems");
    return;
  }
  if (item_bytes != 0 && useritems) {
    internal_error("confusing parms: useritems&size<>0");
    return;
  }
  auto* m = new (st.headers.take()) sparse_assoc_type();
  m->name.assign(name);
  // A null registry is what marks a map with caller values; adding and removing test it to choose
  // the mode.
  m->item_registry = useritems ? nullptr : thing_register(name, item_bytes, item_per_chunk);
  m->default_value = default_value;
  m->count = 0;
  // Sizes the table so the expected keys fill about 80 % of it, then makes the size odd. For 100
  // keys, 10000 / 80 = 125 is odd and becomes 127, with limit 101; for 0 keys the result 1 is
  // raised to 3.
  std::int64_t size = std::llabs(std::int64_t{expected_keys} * 100) / 80;
  size += size % 2 == 0 ? 1 : 2;
  if (size < 3) size = 3;
  m->table = sparse_assoc_new_table(size);
  m->size = static_cast<int32_t>(size);
  m->limit = limit_of(size);
  m->iteration_index = -1;
  m->chain_link = st.chain_head;
  st.chain_head = m;
  map = m;
}

void sparse_assoc_destroy(sparse_assoc_type*& map) {
  sparse_assoc_type* pred = nullptr;
  if (map == nullptr || !in_chain(map, pred)) return;
  if (pred == nullptr) st.chain_head = map->chain_link;
  else pred->chain_link = map->chain_link;
  // The registry and the table are reached through the header, so the header is given back last.
  thing_deregister(map->item_registry);
  sparse_assoc_free_table(map);
  st.headers.free(map);
}

std::intptr_t sparse_assoc_real_add(int32_t key, sparse_assoc_type* map, std::intptr_t value, bool must_be_new) {
  int32_t home = 0;
  sparse_assoc_slot& s = map->table[sparse_assoc_probe(key, map->table, map->size, home)];
  if (s.home == sparse_assoc_empty_home) {
    s.home = home;
    s.key = key;
    s.value = map->item_registry != nullptr ? reinterpret_cast<std::intptr_t>(thing_new(map->item_registry))
                                            : value;
    // Read before the growth below, which frees the table that s refers to.
    const std::intptr_t result = s.value;
    // Growing right after the insertion that reaches the limit leaves an empty slot for the next
    // probe to stop at.
    if (++map->count >= map->limit) sparse_assoc_grow(map);
    return result;
  }
  if (must_be_new) {
    internal_error("key already mapped");
    return map->default_value;
  }
  if (map->item_registry != nullptr) return s.value;
  return s.value == value ? s.value : map->default_value;
}

std::intptr_t sparse_assoc_add(int32_t key, sparse_assoc_type* map, std::intptr_t value) {
  return sparse_assoc_real_add(key, map, value, false);
}

std::intptr_t sparse_assoc_add_new(int32_t key, sparse_assoc_type* map, std::intptr_t value) {
  return sparse_assoc_real_add(key, map, value, true);
}

bool sparse_assoc_find(int32_t key, const sparse_assoc_type* map, std::intptr_t& value) {
  const sparse_assoc_slot* s = find_slot(key, map);
  if (s == nullptr) return false;
  value = s->value;
  return true;
}

std::intptr_t sparse_assoc_find_required(int32_t key, const sparse_assoc_type* map) {
  const sparse_assoc_slot* s = find_slot(key, map);
  if (s == nullptr) {
    internal_error("internal: missing mapping");
    return map->default_value;
  }
  return s->value;
}

// A stored value equal to the default looks the same as a missing key here; sparse_assoc_find
// tells them apart.
std::intptr_t sparse_assoc_find_or_default(int32_t key, const sparse_assoc_type* map) {
  const sparse_assoc_slot* s = find_slot(key, map);
  return s == nullptr ? map->default_value : s->value;
}

void sparse_assoc_remove(int32_t key, sparse_assoc_type* map) {
  int32_t home = 0;
  int32_t i = sparse_assoc_probe(key, map->table, map->size, home);
  sparse_assoc_slot* t = map->table;
  if (t[i].home == sparse_assoc_empty_home) return;
  --map->count;
  give_item_back(map, t[i]);
  t[i].home = sparse_assoc_empty_home;
  // Close the gap: an entry below it moves up into the gap when the gap lies on the entry's
  // path from its home down to its slot.
  int32_t j = i;
  for (;;) {
    j = j == 0 ? map->size - 1 : j - 1;
    // No probe path crosses an empty slot, so entries beyond it cannot depend on the gap.
    if (t[j].home == sparse_assoc_empty_home) return;
    const int32_t h = t[j].home;
    // The three cases are the cyclic orders in which the gap i is off the path from h down to j.
    // With 7 slots, gap 5 and j = 4, an entry with home 4 stays and one with home 5 moves. Across
    // the wrap, with gap 0 and j = 6, home 6 stays and home 0 moves.
    const bool stays = (j <= h && h < i) || (h < i && i < j) || (i < j && j <= h);
    if (stays) continue;
    t[i] = t[j];
    t[j].home = sparse_assoc_empty_home;
    // The slot just vacated is the new gap, and the scan goes on below it.
    i = j;
  }
}

// With every slot emptied no path is left to repair, so the entries need no moving.
void sparse_assoc_clear(sparse_assoc_type* map) {
  for (int32_t i = 0; i < map->size; ++i) {
    sparse_assoc_slot& s = map->table[i];
    if (s.home == sparse_assoc_empty_home) continue;
    give_item_back(map, s);
    s.home = sparse_assoc_empty_home;
  }
  map->count = 0;
}

int32_t sparse_assoc_iter_start(sparse_assoc_type* map) {
  map->iteration_index = 0;
  return map->count;
}

// The position lives in the map, so a map supports one iteration at a time. Adding may rebuild the
// table and removing may move entries, so either can make a running iteration skip or repeat keys.
// After the end, further calls return the default until the iteration is started again.
std::intptr_t sparse_assoc_iter_next(sparse_assoc_type* map, int32_t& key) {
  for (int32_t i = map->iteration_index; i >= 0 && i < map->size; ++i) {
    const sparse_assoc_slot& s = map->table[i];
    if (s.home == sparse_assoc_empty_home) continue;
    key = s.key;
    map->iteration_index = i + 1;
    return s.value;
  }
  map->iteration_index = -1;
  return map->default_value;
}

// Maps still held by callers drop out of the chain, so sparse_assoc_destroy then leaves them
// alone.
void sparse_assoc_module_reset() { st = sparse_assoc_module_state{}; }

}  // namespace lor
