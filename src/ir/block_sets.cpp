// Blocksets: membership, walks, clearing and copying over the two per-block symbol-set tables.
#include "ir/block_sets.hpp"

#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// Keeps a bit set of symbols for each block in two tables of the current unit; the workers take
// the table as a parameter and thin wrappers choose it. A block number picks a descriptor, which
// points to the block's own words or to one shared empty set that is replaced on the first add.
// Set size and highest block number come from current_unit_globals, not from the table, so both
// have to fit the table before a worker runs.
struct blockset_state {
  bool initialised = false;
};
blockset_state state;

current_unit_globals_type& g() { return current_unit_globals; }

// The set of block number n; nil when the table is absent or n is outside it.
bit_word* set_of(int32_t n, const block_symbol_set_table& table) {
  if (!table.exists() || n < table.lo || n > g().block_set_max_block) return nullptr;
  return table.sets[n - table.lo];
}

bool is_shared(const bit_word* v, const block_symbol_set_table& table) {
  // The flag has to be tested too, because in a table whose sets are carved out of storage the
  // first set also starts at that address.
  return table.shared_empty && v == table.storage;
}

// The set of block number n to write into: a set of its own once the block gets its first member.
bit_word* writable_set_of(int32_t n, block_symbol_set_table& table) {
  bit_word* v = set_of(n, table);
  if (v == nullptr || !is_shared(v, table)) return v;
  const int32_t words = g().block_set_words;
  // Two 64-bit header words come before the bits: with three 4-byte words the block takes 16 + 12
  // = 28 bytes. Word 0 is the link that block_set_table_free follows.
  const std::uint64_t bytes = 2 * sizeof(std::uint64_t) + static_cast<std::uint64_t>(words) * sizeof(bit_word);
  std::uint64_t* block = nullptr;
  heap_allocate_permanent(block, static_cast<std::uint32_t>(bytes));
  block[0] = reinterpret_cast<std::uintptr_t>(table.own_sets);
  table.own_sets = block;
  v = reinterpret_cast<bit_word*>(block + 2);
  bitset_clear(v, words);
  table.sets[n - table.lo] = v;
  return v;
}

}  // namespace

void block_set_add_in(int32_t symbol, const block_record* block, block_symbol_set_table& table) {
  if (!table.exists()) return;
  const int32_t n = block_ptr_to_num(block, false);
  if (n > g().block_set_max_block) return;
  const int32_t base = symtab_cells().unit_base_symbol;
  int32_t s = symbol;
  // A symbol above the base is entered under its origin: with base 100, symbol 130 with origin
  // 115, which has origin 40, sets bit 40.
  while (s > base) {
    const int32_t origin = sym_fetch(s)->origin;
    if (origin == 0) break;
    s = origin;
  }
  // Computed in 64 bits, since 67108864 words times 32 is already past the int32_t range.
  const std::int64_t bits = std::int64_t{g().block_set_words} * 32;
  if (s < 0 || s >= bits) return;
  bit_word* v = writable_set_of(n, table);
  if (v != nullptr) bitset_add(v, s);
}

// Answers false only when the block has a set and the symbol's bit is not found in it; whatever
// the table cannot decide counts as a member.
bool block_set_contains_in(int32_t symbol, const block_record* block, const block_symbol_set_table& table) {
  if (!table.exists()) return true;
  const int32_t n = block_ptr_to_num(block, false);
  if (n > g().block_set_max_block) return true;
  const int32_t base = symtab_cells().unit_base_symbol;
  symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_expansion) != 0 && r->origin == 0 && r->value_expr != nullptr) return true;
  int32_t s = symbol;
  // An expansion symbol is followed to its origin even from a number at or below the base, other
  // symbols only from above it.
  while (((r->flags & flag_expansion) != 0 || s > base) && r->origin > 0) {
    s = r->origin;
    r = sym_fetch(s);
  }
  if (s > base) return true;
  const bit_word* v = set_of(n, table);
  return v == nullptr || bitset_test(v, s, g().block_set_words);
}

int32_t block_set_next_in(int32_t previous, const block_record* block, const block_symbol_set_table& table) {
  if (!table.exists()) return 0;
  const int32_t n = block_ptr_to_num(block, false);
  const bit_word* v = set_of(n, table);
  if (v == nullptr || previous >= symtab_cells().unit_base_symbol) return 0;
  const int32_t r = bitset_next(v, previous > 0 ? previous : 0, g().block_set_words);
  // A result that is not positive becomes 0, which block_sets_copy takes as the end of its walk.
  return r > 0 ? r : 0;
}

bool block_set_nonempty_in(const block_record* block, const block_symbol_set_table& table) {
  if (!table.exists()) return false;
  const bit_word* v = set_of(block_ptr_to_num(block, false), table);
  // Bit 0 counts here, although block_set_next_in never yields symbol 0.
  return v != nullptr && !bitset_is_empty(v, g().block_set_words);
}

void block_set_init_in(const block_record* a, const block_record* b, block_symbol_set_table& table) {
  if (!table.exists()) return;
  const int32_t na = block_ptr_to_num(a, false);
  if (na == 0) ir_internal_error("logic error");
  int32_t nb = b != nullptr ? block_ptr_to_num(b, false) : 0;
  if (nb == 0) nb = na;
  const int32_t max = g().block_set_max_block;
  int32_t lo = na, hi = nb;
  if (lo > max && hi > max) return;
  if (lo > max) lo = hi;
  if (hi > max) hi = lo;
  // The two blocks may come in either order: numbers 7 and 4, both within the table, clear blocks
  // 4 to 7.
  if (lo > hi) {
    const int32_t t = lo;
    lo = hi;
    hi = t;
  }
  for (int32_t n = lo; n <= hi; ++n) {
    bit_word* v = set_of(n, table);
    // The shared set stands for many blocks and is empty already, so it must not be written
    // through one of them.
    if (v != nullptr && !is_shared(v, table)) bitset_clear(v, g().block_set_words);
  }
}

void block_set_add(int32_t symbol, const block_record* block) { block_set_add_in(symbol, block, g().block_set_table); }
void block_set2_add(int32_t symbol, const block_record* block) {
  block_set_add_in(symbol, block, g().block_set2_table);
}
bool block_set_contains(int32_t symbol, const block_record* block) {
  return block_set_contains_in(symbol, block, g().block_set_table);
}
bool block_set2_contains(int32_t symbol, const block_record* block) {
  return block_set_contains_in(symbol, block, g().block_set2_table);
}
int32_t block_set_next(int32_t previous, const block_record* block) {
  return block_set_next_in(previous, block, g().block_set_table);
}
int32_t block_set2_next(int32_t previous, const block_record* block) {
  return block_set_next_in(previous, block, g().block_set2_table);
}
bool block_set_nonempty(const block_record* block) { return block_set_nonempty_in(block, g().block_set_table); }
bool block_set2_nonempty(const block_record* block) { return block_set_nonempty_in(block, g().block_set2_table); }
void block_set_init(const block_record* a, const block_record* b) { block_set_init_in(a, b, g().block_set_table); }
void block_set2_init(const block_record* a, const block_record* b) { block_set_init_in(a, b, g().block_set2_table); }

void block_sets_copy(const block_record* a, const block_record* b) {
  if (block_set2_nonempty(a))
    for (int32_t m = block_set2_next(0, a); m != 0; m = block_set2_next(m, a)) block_set2_add(m, b);
  if (block_set_nonempty(a))
    for (int32_t m = block_set_next(0, a); m != 0; m = block_set_next(m, a)) block_set_add(m, b);
}

void block_set_table_free(block_symbol_set_table& table) {
  // The flag tells which heap the arrays came from: a table of sets on demand was made with the
  // permanent calls and goes back through them.
  if (table.shared_empty) {
    while (table.own_sets != nullptr) {
      std::uint64_t* next = reinterpret_cast<std::uint64_t*>(static_cast<std::uintptr_t>(table.own_sets[0]));
      heap_free_permanent(table.own_sets);
      table.own_sets = next;
    }
    heap_free_permanent(table.sets);
    heap_free_permanent(table.storage);
  } else {
    heap_free(table.sets);
    heap_free(table.storage);
  }
  table = block_symbol_set_table{};
}

bool block_set_table_make(block_symbol_set_table& table, int32_t c, int32_t words) {
  block_set_table_free(table);
  const std::uint64_t descriptor_bytes = (static_cast<std::uint64_t>(c) + 1) * sizeof(bit_word*);
  const std::uint64_t set_bytes = static_cast<std::uint64_t>(words) * sizeof(bit_word);
  // The allocator takes a 32-bit size, so larger requests are refused before the casts can cut
  // them; the extra 16 bytes are the header that writable_set_of adds.
  if (c < 0 || words < 1 || descriptor_bytes > 0xFFFFFFF0ull || set_bytes + 16 > 0xFFFFFFF0ull) return false;
  // Set before the first allocation, so that a failure of the second one frees sets through the
  // permanent heap.
  table.shared_empty = true;
  heap_tolerate_next_failure();
  heap_allocate_permanent(table.sets, static_cast<std::uint32_t>(descriptor_bytes));
  if (table.sets == nullptr) return false;
  heap_tolerate_next_failure();
  heap_allocate_permanent(table.storage, static_cast<std::uint32_t>(set_bytes));
  if (table.storage == nullptr) {
    block_set_table_free(table);
    return false;
  }
  bitset_clear(table.storage, words);
  table.lo = 0;
  for (int32_t i = 0; i <= c; ++i) table.sets[i] = table.storage;
  return true;
}

void block_sets_release() {
  block_set_table_free(g().block_set2_table);
  block_set_table_free(g().block_set_table);
}

void block_sets_module_init() { state.initialised = true; }

}  // namespace lor
