// Block sets: the two per-block symbol sets of the lifetime analysis.
//
// Each table holds, for every block number from its lower bound up to block_set_max_block, a bit
// vector of block_set_words words (bit i for symbol i), all carved from one storage block. The
// lifetime analysis builds, sizes and fills the tables; this module reads and changes them,
// clears the entries of new blocks, and frees them. While a table is absent its operations do
// nothing, membership answers true and the non-empty test false, so phases work unchanged before
// the analysis has run. Blocks numbered above block_set_max_block have no entries.
//
// Only symbols up to unit_base_symbol are stored: a symbol above it stands for its origin, which
// is followed until the number is at most unit_base_symbol.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

struct block_record;

// One table: per block number lo..max the first word of its set, and the words of all sets.
// A table can hand out its sets on demand: then every set stands on `storage`, one cleared set
// that is never written (`shared_empty` set), until the first member goes in and the block gets a
// set of its own, made at level 0 and chained through `own_sets` (its word 0 links the next
// made set, its words from 2 on are the set). So a table costs its descriptors and the sets of the
// blocks that have members, not a set per possible block.
struct block_symbol_set_table {
  bit_word** sets = nullptr;     // heap block; sets[n - lo] is block n's set
  bit_word* storage = nullptr;   // heap block of the bit words
  int32_t lo = 1;
  bool shared_empty = false;          // storage is the shared cleared set of the sets on demand
  std::uint64_t* own_sets = nullptr;  // the sets made on demand
  bool exists() const { return sets != nullptr && storage != nullptr; }
};

void block_set_add(int32_t symbol, const block_record* block);
void block_set2_add(int32_t symbol, const block_record* block);
bool block_set_contains(int32_t symbol, const block_record* block);
bool block_set2_contains(int32_t symbol, const block_record* block);
// The next member above `previous` (0 starts a walk, so symbol 0 is never yielded); 0 at the end.
int32_t block_set_next(int32_t previous, const block_record* block);
int32_t block_set2_next(int32_t previous, const block_record* block);
bool block_set_nonempty(const block_record* block);
bool block_set2_nonempty(const block_record* block);
// Clears the sets of every block numbered from a's to b's number (a's alone when b is nil).
void block_set_init(const block_record* a, const block_record* b);
void block_set2_init(const block_record* a, const block_record* b);
// Adds every member of a's two sets to b's sets.
void block_sets_copy(const block_record* a, const block_record* b);
// Frees both tables' arrays and storage.
void block_sets_release();
// Makes a table of sets on demand for the blocks numbered 0 .. c, each of `words` words, at level 0;
// false when memory is short (nothing stays then).
bool block_set_table_make(block_symbol_set_table& table, int32_t c, int32_t words);
// Frees one table (either kind) and clears its fields.
void block_set_table_free(block_symbol_set_table& table);
void block_sets_module_init();

// The shared workers, on one table.
void block_set_add_in(int32_t symbol, const block_record* block, block_symbol_set_table& table);
bool block_set_contains_in(int32_t symbol, const block_record* block, const block_symbol_set_table& table);
int32_t block_set_next_in(int32_t previous, const block_record* block, const block_symbol_set_table& table);
bool block_set_nonempty_in(const block_record* block, const block_symbol_set_table& table);
void block_set_init_in(const block_record* a, const block_record* b, block_symbol_set_table& table);

}  // namespace lor
