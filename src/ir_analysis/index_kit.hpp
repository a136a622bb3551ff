// Indexkit: the pieces from which the dependence analysis builds index expressions for array
// references.
//
// While the analysis walks a loop nest it pushes each DO loop on the DO stack kept here; entries
// pushed hidden are not seen by lookups until a later visible push. For a reference it asks which
// loop a subscript variable is the index of and at which loop level a variable varies. Index
// expressions (Index_Expression, dependence/index_expressions.hpp) carry that level in word 0.
// Term chains are right-leaning '+' nodes (operator 11) whose last `right` is the last term. The
// linearized offset of a subscripted reference is built from the array's dimension records,
// forward for column-major arrays and from the last dimension for row-major (C) arrays; the first
// subscript's lower bound is never subtracted.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dependence/index_expressions.hpp"

namespace lor {

struct block_record;
struct bound_pair;
struct expression_node;
struct symbol_record;

// One open DO loop.
struct do_stack_entry {
  int32_t index = 0;               // the index symbol; 0 when it is no integer variable
  std::uintptr_t step_word = 0;    // word 0 of the loop's step cell (168)
  std::uintptr_t initial_word = 0; // word 0 of the loop's initial-value cell (166)
  block_record* block = nullptr;
};

// The level tables the index-expression construction sets up and index_kit_level_active reads.
struct index_kit_level_pair {
  int32_t symbol = 0;
  int32_t bit = 0;
};
// Keyed by the level's symbol, holding only the symbols the construction met: a file of many
// symbols costs nothing per construction.
struct index_kit_level_tables {
  std::unordered_map<int32_t, std::uint32_t> level_bits;                      // a word of bits
  std::unordered_map<int32_t, std::vector<index_kit_level_pair>> level_lists;  // (symbol, bit) pairs
  std::vector<std::intptr_t> construction_table;               // a further table of the construction
  int32_t current_level = -1;
  int32_t current_bit = 0;
  bool all_levels = false;
};
index_kit_level_tables& index_kit_tables();

// Pushes an entry for the loop whose DO clause chain starts at `cells`; returns the new depth, or
// 0 when hidden. A 165 cell whose index reference is not a defining reference is the internal
// error "DO var not output"; a chain without 165 cell "DO variable missing".
int32_t index_kit_push_do(const expression_node* cells, block_record* block, bool hidden);
// depth := max(depth - 1, 0); the visible depth follows; returns it.
int32_t index_kit_pop_do();
int32_t index_kit_depth();
int32_t index_kit_active_depth();
// Makes the loops up to the position visible (a reduction node sees every enclosing loop).
void index_kit_set_active_depth(int32_t depth);
const do_stack_entry* index_kit_entry(int32_t position);
// The block of the innermost visible loop whose index is the symbol, nil when none; the position
// found (0 none) is kept for the analysis.
block_record* index_kit_find_do(int32_t symbol);
int32_t index_kit_found_position();
// The loop level at which a variable with reference atoms varies; -1 otherwise.
int32_t index_kit_symbol_level(int32_t symbol, const symbol_record* record);
// A new index expression for the expression.
Index_Expression* index_kit_index_of_ref(const expression_node* e);
bool index_kit_level_active(int32_t symbol);
// A deep copy of a valid index expression; nil otherwise.
Index_Expression* index_kit_copy_index_expression(const Index_Expression* e);
// Removes the first '+' node of the chain whose `right` is no valid index expression.
void index_kit_drop_zero_terms(Index_Expression*& chain);
// Appends the term at the end of the chain; returns the chain.
Index_Expression* index_kit_append_term(Index_Expression* term, Index_Expression* chain);
// A defining reference (operator 2) to a scalar symbol of an integer type (11 to 16).
bool index_kit_is_int_scalar_ref(const expression_node* e);
// The subscript levels of the reference split into the array's own and those its expansion added.
void index_kit_subscript_dims(const expression_node* ref, int32_t symbol, int32_t& own, int32_t& added);
// The value of a bound symbol as an integer or an expression; without a symbol 1 when default_one
// (else false).
bool index_kit_bound_value(int32_t bound_symbol, int32_t& value, expression_node*& expression, bool default_one);
// The lower bound as an expression; nil when it is 0. (index_kit_lower_bound_expr)
expression_node* index_kit_lower_bound_expr(const bound_pair& pair);
// The extent of the dimension; nil when it is 1 or less, or (setting the failure flag) when the
// upper bound is missing.
expression_node* index_kit_dimension_extent(const bound_pair& pair);
// The linearized offset of the subscripted reference to the array; an operator-241 node when a
// dimension has no upper bound.
expression_node* index_kit_linear_offset(const expression_node* ref, int32_t array_symbol);
bool index_kit_failed();
// Clears the DO stack and the level tables and sets the module flag.
void index_kit_module_init();
bool index_kit_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void index_kit_module_reset();

}  // namespace lor
