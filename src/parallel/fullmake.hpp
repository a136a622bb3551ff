// Fullmake: the full loop engine's layout of one loop nest as a tree of region records.
//
// The statement maker lays a nest out anew as regions, one per loop or loop piece of the new
// schedule, each naming a range of the nest's existing statements; unit finishing
// (restructure/unitfinish) turns the regions back into blocks, headers and ends. The maker itself
// belongs to the full engine; this header holds the record both sides share.
#pragma once
#include <cstdint>

#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The engine's description of a reduction or recurrence region: its class code and its band
// entries (the band's expression in the right-hand side, and the factor and term indexes the
// decomposition fills, 0 when not found). The first entries are held in place; a longer list
// keeps the rest in `more` (made at the maker's heap mark), so a list holds any count.
struct fullmake_band_entry {
  expression_node* band = nullptr;
  int32_t factor_index = 0;
  int32_t term_index = 0;
};
constexpr int32_t fullmake_band_capacity = 8;
struct fullmake_item_list {
  int32_t class_code = 0;
  int32_t count = 0;
  fullmake_band_entry bands[fullmake_band_capacity] = {};
  fullmake_band_entry* more = nullptr;  // entries fullmake_band_capacity .. count - 1

  fullmake_band_entry& band(int32_t k) { return k < fullmake_band_capacity ? bands[k] : more[k - fullmake_band_capacity]; }
  const fullmake_band_entry& band(int32_t k) const {
    return k < fullmake_band_capacity ? bands[k] : more[k - fullmake_band_capacity];
  }
};

// One region of a laid-out nest (the engine's made-loop record). Words of the engine's own
// numbering in brackets.
struct fullmake_region_record {
  block_record* source_block = nullptr;   // [0] block of the old nest the region was made from;
                                          //     also the pairing key of box pairs
  block_record* new_block = nullptr;      // [1] built by the after-DO repair; nil until then
  statement_record* first_stmt = nullptr;  // [2]
  statement_record* last_stmt = nullptr;   // [3]
  fullmake_region_record* prev = nullptr;  // [4] siblings in the region tree
  fullmake_region_record* next = nullptr;  // [5]
  fullmake_region_record* first_child = nullptr;  // [6]
  fullmake_region_record* parent = nullptr;       // [7] nil at level 1
  fullmake_region_record* next_same_source = nullptr;  // [8] regions of one source block, in order
  fullmake_region_record* prev_same_source = nullptr;  // [9]
  int32_t level = 0;        // [10] nesting level in the new tree, 1 outermost
  int32_t depth = 0;        // [11] depth of the source block below the nest root, plus 1
  int32_t outer_count = 0;  // [12] enclosing blocks between the source block and its reference block
  int32_t kind = 0;         // [13] the block kind (block_kind_*) of the loop the region becomes
  std::uint32_t flags = 0;  // [14] region_flag_*
  fullmake_item_list* item_list = nullptr;  // [15] kinds 6 and 7: the reduction or recurrence description
  std::intptr_t engine_words[3] = {};       // [16..18] the engine's (bound formulas, clause value)
  statement_record* after_do_target = nullptr;  // continue target taken out of the source loop
  expression_node* guard_list = nullptr;        // guard cells (operator 207) of the IF reconnection
};
using made_loop_record = fullmake_region_record;

// A bound formula of the loop engine, held in a region's first two engine words: the engine's
// bound-condition tree itself (condition_node, ir/condition_trees): kind 0 the integer operand1, 1
// the symbol operand1, 2 to 4 sum, difference and product of first() and second(), 5 and 6 their
// minimum and maximum, 7 the index of the loop block(), 8 the expression(), 9 unbounded.
using fullmake_bound_formula = condition_node;
inline const fullmake_bound_formula* region_bound_formula(const fullmake_region_record* r, int32_t word) {
  return reinterpret_cast<const fullmake_bound_formula*>(r->engine_words[word]);
}

// Region flags.
constexpr std::uint32_t region_flag_distributed = 0x1;     // piece of a distributed loop
constexpr std::uint32_t region_flag_reuses_source = 0x2;   // re-uses its source block
constexpr std::uint32_t region_flag_target_out = 0x4;      // the loop's continue target was taken out
constexpr std::uint32_t region_flag_continue_out = 0x8;    // and a CONTINUE after it
constexpr std::uint32_t region_flag_empty = 0x10;          // skipped by every pass
constexpr std::uint32_t region_flag_maker_32 = 0x20;       // block flag 128; keeps block references
constexpr std::uint32_t region_flag_maker_64 = 0x40;       // block flag 256
constexpr std::uint32_t region_flag_in_box = 0x80;         // the region is inside a box

inline bool region_nonempty(const fullmake_region_record* r) {
  return r != nullptr && (r->flags & region_flag_empty) == 0;
}

// The source block's words for its regions: the first and the last region of its same-source
// chain (block words 8 and 9 while a nest is laid out).
fullmake_region_record* block_first_region(const block_record* block);
fullmake_region_record* block_last_region(const block_record* block);
void block_set_first_region(block_record* block, fullmake_region_record* region);
void block_set_last_region(block_record* block, fullmake_region_record* region);
// Clears both words of the block and of every block under it (not of its siblings).
void block_clear_region_words(block_record* block);

// --- The maker. ---

struct loop_nest_tree;
struct full_stmt_states;

// Lays out the nest whose outermost loop block is B from the chosen trees (linked alternatives)
// and the statement states: the regions at each level, in the statements' new order (the
// statements of each loop-body stretch are moved into that order), with their modes: 1 serial,
// 3 parallel at an inner level (FORALL form), 4 the statement's concurrent level (DOALL form), 6
// a recurrence, 7 a concurrentization group. An IF construct opened in a region is never split.
// With second_version the links of the loops whose question is negative are the second
// version's. The records are made at the current heap mark. Returns the first level-1 region.
// A state below 3 met in a stretch's order is the internal error "illegal item in fullmake".
fullmake_region_record* fullmake_build(block_record* outer, loop_nest_tree* tree, const full_stmt_states& states,
                                       bool second_version);
// The level count of the construct an END statement closes: the parallel levels of the opener,
// ELSE IF, ELSE or WHERE at which the count of closers and openers walking back returns to 0.
int32_t fullmake_if_levels(const statement_record* end_stmt, const full_stmt_states& states);
// Back to the start state (tests start each case clean).
void fullmake_module_reset();

// The region's ordinal in the tree whose first level-1 region is `first` (1-based, depth-first
// order); 0 when the region is not in it. Reports name a region by it.
int32_t fullmake_region_ordinal(const fullmake_region_record* first, const fullmake_region_record* region);

}  // namespace lor
