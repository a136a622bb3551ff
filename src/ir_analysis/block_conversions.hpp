// Block conversion records: the per-item reduction tables of the current dependence graph, the
// lists of blocks that enclose each item (records of the registry "BLOK_RECORDS"), and the map
// "BLOCK CONVERSIONS" from a block that the recurrence conversion replaced to its replacement.
//
// The tables live from reduction_setup_nest to reduction_release_nest (reduction_nodes.hpp); the
// module's initialised flag tells other modules that they exist.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct sparse_assoc_type;
struct thing_registry;

// One block around an item: the block, the next record of the list, the block's depth when the
// record was made.
struct blok_record {
  block_record* block = nullptr;
  blok_record* next = nullptr;
  int32_t depth = 0;
};

// The per-item tables, each indexed by item number 1..count (index 0 unused); empty while not
// allocated.
struct reduction_node_tables {
  int32_t count = 0;
  std::vector<int32_t> group;                  // the item's reduction component; -1 while searched
  std::vector<int32_t> reduction_class;        // reduction_classify's class; 0 not examined
  std::vector<std::uint32_t> carried_levels;   // directions of the item's self output arc
  std::vector<std::uint32_t> target_levels;    // "=" bits of the levels the written element varies with
  std::vector<int32_t> refs_found;             // 1 once read_ref and write_ref are known
  std::vector<expression_node*> read_ref;      // the atom reading the reduction variable
  std::vector<expression_node*> write_ref;     // the atom writing it
  std::vector<blok_record*> enclosing_blocks;  // region block first, inward to the item's block
  bool allocated() const { return !group.empty(); }
};

struct blockconv_state {
  bool initialised = false;
  reduction_node_tables tables;
  thing_registry* blok_records = nullptr;  // "BLOK_RECORDS"; nil while not registered
  sparse_assoc_type* conversions = nullptr;  // "BLOCK CONVERSIONS"; nil until the first record
};
blockconv_state& blockconv();

// Sets the flag, drops the table descriptors, the registry id and the map (without freeing).
void blockconv_module_init();
bool blockconv_initialised();
// The eight tables for items 1..count, cleared, and the registry "BLOK_RECORDS".
void blockconv_alloc_arrays(int32_t count);
// A record of the block: {block, nil, its depth}.
blok_record* blok_record_new(block_record* block);
// Maps old to new, replacing an earlier mapping of old; the map is made on the first record.
void blockconv_record(block_record* old_block, block_record* new_block);
// The latest replacement of a block, following replacements of replacements; the block itself
// without a map. A walk longer than the map's key count (a cycle, which no conversion makes)
// reports the internal error "block conversion cycle".
block_record* blockconv_best_known(block_record* block);
// Frees the tables, deregisters "BLOK_RECORDS" and destroys the map; what is absent is skipped.
void blockconv_release();

// Back to the start state, freeing what exists (tests start each case clean).
void blockconv_module_reset();

}  // namespace lor
