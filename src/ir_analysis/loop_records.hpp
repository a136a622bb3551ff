// Loop records: the numbered loop records of one nest and the nest trees that hold them.
//
// The loops of a nest are numbered from 1 in pre-order over the block tree (a loop before the loops
// inside it, inner loops in the order of the block's child list); every step of the full loop
// engine indexes them by that number. A nest tree holds one record per loop, record n at position
// n - 1; the order search makes alternative trees for the loops inside a loop and hangs them on
// that loop's record. While a nest is processed each numbered loop block keeps its number in
// scratch1 (block word 8; scratch2 is cleared with it).
//
// Bound-condition trees (condition_node, ir/condition_trees) describe each loop's lower and upper
// bound for the legality tests: 0 constant, 1 variable, 2 sum, 3 difference, 4 product, 7 the index
// of a loop (its block), 8 any other index expression (the node itself), 9 no bound.
//
// Statement groups: the items of a nest that share a listed symbol form rings through a per-item
// successor word (full_group_next); a single item is a ring of itself.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ir/condition_trees.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct loop_nest_tree;
struct full_stmt_states;

// One loop of a nest. Word numbers of the engine's layout in brackets.
struct full_loop_record {
  block_record* loop = nullptr;                   // [0] the loop's block
  loop_nest_tree* first_alternative = nullptr;    // [1] first alternative tree for the loops inside
                                                  //     (list through next_alternative)
  int32_t level = 0;                              // [2] 1 for the nest's outermost loop
  int32_t prev_sibling = 0;                       // [3] previous loop at the same level, 0 none
  int32_t next_sibling = 0;                       // [4] next loop at the same level, 0 none
  int32_t parent = 0;                             // [5] the enclosing loop, 0 for the outermost
  int32_t first_stmt = 0;                         // [6] first statement number of the loop's range
  int32_t last_stmt = 0;                          // [7] last statement number of the loop's range
  int32_t cycle_first = 0;                        // [8] range still to be examined by the cycle
  int32_t cycle_last = 0;                         // [9]   step; 0 at numbering
  condition_node* lower_bound = nullptr;          // [10] bound-condition tree, nil none
  condition_node* upper_bound = nullptr;          // [11]
  std::uint8_t bounds_rewritten = 0;              // [12] low byte: an interchange rewrote the bounds;
                                                  //      the rebuild reads lower/upper_bound only then
  int32_t reserved13 = 0;                         // [13] 0
  std::uint32_t flags = 0;                        // [14] loop_record_flag_*; 0 in every new tree
  int32_t choice_state = 2;                       // [15] choice among alternatives: 0, 1 or 2
  loop_nest_tree* current_alternative = nullptr;  // [16]
  loop_nest_tree* child_tree = nullptr;           // [17] the chosen alternative: the child tree linked
                                                  //      to the loop for the chosen ordering; nil when
                                                  //      the loops inside are in this tree
  int32_t question = 0;                           // [18] run-time question under which the loop may
                                                  //      run concurrently, 0 none; record 1 of a
                                                  //      two-version loop: the head of its chain
};

// Bit 0x1 of the flag word: the settling of statements by pointer subscripts passes the loop over.
constexpr std::uint32_t loop_record_flag_skip = 0x1;

// A nest tree: a header and its records, numbered from 1.
struct loop_nest_tree {
  int32_t number = 0;                          // [0] tree number; 12321 the search's scratch tree
  loop_nest_tree* next = nullptr;              // [1] next tree of the nest's tree list
  loop_nest_tree* parent_tree = nullptr;       // [2] the tree whose entry holds this one; nil first
  loop_nest_tree* next_alternative = nullptr;  // [3] next alternative of the same entry
  int32_t count = 0;                           // [4] number of entries
  full_stmt_states* saved_states = nullptr;    // [5..7] the tree's own copy of the statement states
                                               //        (the vector pass's cycle step)
  std::uint8_t restoring = 0;                  // [8] low byte: validation restores from saved_states
  int32_t reserved9 = 0;                       // [9]
  int32_t reserved10 = 0;                      // [10]
  std::vector<full_loop_record> entries;       // [11] records 1..count at positions 0..count-1

  full_loop_record& entry(int32_t n) { return entries[static_cast<std::size_t>(n - 1)]; }
  const full_loop_record& entry(int32_t n) const { return entries[static_cast<std::size_t>(n - 1)]; }
  bool has_entry(int32_t n) const { return n >= 1 && n <= count; }
};

constexpr int32_t loop_nest_scratch_tree_number = 12321;

// The trees of the nest at hand, in list order; they live until the next nest.
struct loop_nest_tree_list {
  std::vector<std::unique_ptr<loop_nest_tree>> trees;  // owner of every tree made for the nest
  loop_nest_tree* first = nullptr;                     // head of the list through `next`
  int32_t tree_count = 0;                              // numbers given by order_new_nest_tree
};
loop_nest_tree_list& full_nest_trees();
// Frees every tree of the nest (and forgets the list).
void full_nest_trees_clear();

// Whether a statement is significant for the engine: numbered in the current graph and neither a
// loop head or end, a CONTINUE nor a null statement; an END IF only when `end_if` asks for it. A
// loop's range runs from its first to its last significant statement without END IF.
bool full_stmt_significant(const statement_record* s, bool end_if);

// The number of loop blocks (kinds 1, 3, 4, 6, 7) under and including the root; clears the
// numbering words (scratch1, scratch2) of every block visited.
int32_t full_count_loops(block_record* root);
// Numbers the loops under the root into the tree's records (grown as needed) and sets its count.
void full_number_loops(block_record* root, loop_nest_tree* tree);
// The recursive step: the counter, the parent's number, the previous-sibling cell and the level.
void full_fill_loop_record(loop_nest_tree* tree, int32_t& counter, block_record* block, int32_t parent,
                           int32_t& prev_sibling, int32_t level);
// The loop number of a block (scratch1), 0 when not numbered.
int32_t full_loop_number(const block_record* block);
// Whether a block kind takes a loop number.
bool full_is_numbered_kind(int32_t kind);

// The index expressions of the DO statement's lower and upper bound, each the "none" index
// expression (nil) when absent; marks the block when its index variable is in its symbol set.
void full_loop_bounds(block_record* block, expression_node*& lower, expression_node*& upper);
// A new bound-condition tree (kind 9 for nil); nil for an invalid index expression.
condition_node* full_bound_tree(const expression_node* index_expression);

// Statement groups of the items first..last (rings through full_group_next).
void full_group_statements(int32_t first, int32_t last);
// The next item of an item's group ring (the item itself when alone), 0 before any grouping.
int32_t full_group_next(int32_t item);
// The group word itself (item word 17): the ring successor, which the validation of a loop order
// makes negative as a visited mark (full_group_next reads through the mark). 0 for an item
// without a word; setting one outside the grouped items does nothing.
int32_t full_group_word(int32_t item);
void full_group_set_word(int32_t item, int32_t word);

// Queries of the legality tests.
bool full_ie_mentions_loop(const expression_node* index_expression, const block_record* loop);
bool full_cond_mentions_loop(const condition_node* tree, const block_record* loop);
// The index expression of the DO statement's step; nil when absent or the constant 1.
expression_node* full_loop_step(const block_record* block);
void full_loop_control_parts(const statement_record* do_stmt, expression_node*& index_cell, expression_node*& lower,
                             expression_node*& upper, expression_node*& step);
bool full_ie_refers_to(int32_t symbol, const expression_node* index_expression);
bool full_bounds_use_index(const block_record* block);

// Sets the module's flag and clears its scratch cell; the pass driver runs it at its start.
void loop_records_module_init();
bool loop_records_initialised();
// Back to the start state (tests start each case clean).
void loop_records_module_reset();

}  // namespace lor
