/*
 * Keeps one module-wide table of zeroed entries in a heap block, reached through a descriptor
 * whose bounds check each lookup.
 */
#include "ir/work20.hpp"

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

struct work20_state {
  bool initialised = false;
  dynarray_descriptor table;
};
work20_state state;

}  // namespace

void work20_table_alloc(int32_t n) {
  // Runs before the test of n, so a count below 1 simply leaves no table.
  work20_table_free();
  if (n < 1) return;
  // Beyond 214748364 entries of 20 bytes, the 32-bit product below would wrap.
  if (static_cast<std::uint32_t>(n) > 0xFFFFFFFFu / sizeof(work20_entry)) rt_report_out_of_memory();
  work20_entry* entries = nullptr;
  heap_allocate(entries, static_cast<std::uint32_t>(sizeof(work20_entry)) * static_cast<std::uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) entries[i] = work20_entry{};
  desc_make(state.table, entries, 1, n);
}

void work20_table_free() {
  if (state.table.addr == nullptr) return;
  void* a = state.table.addr;
  heap_free(a);
  state.table = dynarray_descriptor{};
}

work20_entry* work20_entry_at(int32_t i) {
  if (state.table.addr == nullptr || i < state.table.lo || i > state.table.hi) return nullptr;
  return static_cast<work20_entry*>(state.table.addr) + (i - state.table.lo);
}

const dynarray_descriptor& work20_table() { return state.table; }

// Unlike work20_table_free, forgets the block without handing it back to the heap.
void work20_module_init() {
  state.initialised = true;
  state.table = dynarray_descriptor{};
}

bool work20_initialised() { return state.initialised; }

void work20_module_reset() { state = work20_state{}; }

}  // namespace lor
