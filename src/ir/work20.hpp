// Work20: a table of five-word entries, one per item, that the coupled-reduction recognition fills.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct work20_entry {
  int32_t words[5];
};

// Frees any previous table and makes a zeroed table of n entries (indices 1 to n) at the current
// heap level.
void work20_table_alloc(int32_t n);
void work20_table_free();
// Entry i (1..n); nil outside the table.
work20_entry* work20_entry_at(int32_t i);
const dynarray_descriptor& work20_table();
// Sets the module flag and clears the table's descriptor.
void work20_module_init();
bool work20_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void work20_module_reset();

}  // namespace lor
