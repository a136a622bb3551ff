// Lifetime: variable lifetime sets of the current unit.
//
// A backward data-flow solver over the basic blocks and flow links of the data-flow module: per
// basic block the symbols live at entry and exit, the symbols it defines before any use (kill)
// and those it uses before it defines them (gen). Sets are bit vectors over the positions of the
// symbol range of the equivalence tables (range_index; untracked symbols enter no set), with
// W = positions / 32 + 1 words. Loop heads and ends, WHERE constructs, boxes, calls, equivalenced,
// aliased and shared storage and the end of the unit have rules of their own.
//
// Clients run, in order: clear every block's scratch1; lifetime_mark_blocks(root);
// dataflow_number_blocks; lifetime_alloc_sets; lifetime_block_sets(mode);
// dataflow_block_dfs_order; lifetime_propagate. The sets live at the caller's heap mark.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

struct block_record;
struct statement_record;

// The four families, in chunk order, each indexed by basic-block number 0..B.
enum lifetime_family : int32_t { lifetime_live_in = 0, lifetime_live_out, lifetime_defined, lifetime_used };

// Block marks kept in block_record::scratch1.
constexpr std::intptr_t lifetime_mark_none = 0;
constexpr std::intptr_t lifetime_mark_runs = 1;     // the loop runs at least once / inside a box
constexpr std::intptr_t lifetime_mark_skipped = 2;  // a box that may be skipped as a whole

// Sets the flag and forgets the families.
void lifetime_init();
bool lifetime_initialised();
void lifetime_clear_initialised();

// Marks the block, its children and its following siblings (an explicit stack).
void lifetime_mark_blocks(block_record* block);
// Whether a kind-1 loop surely runs at least once.
bool lifetime_loop_runs_once(const block_record* block);
// The integer value of a constant form (182, a named constant, 55 over 182, 11/12/13 of two).
bool lifetime_constant_value(const struct expression_node* node, int32_t& value);
// The four families for the current basic-block count and set width, in one cleared chunk
// (4 * (B + 1) * W words, computed in 64 bits). False when memory is short; nothing stays then.
bool lifetime_alloc_sets();
// defined and used of every basic block; mode 1 also scans the right operand of 75..77.
void lifetime_block_sets(int32_t mode);
// live_out and live_in of every basic block up to the fixed point.
void lifetime_propagate();

// The set of a basic block in a family (nil before lifetime_alloc_sets), and its word count W.
bit_word* lifetime_set(lifetime_family family, int32_t basic_block);
int32_t lifetime_set_words();
int32_t lifetime_block_count();  // B + 1; 0 before allocation
// The sweeps the last propagation took.
int32_t lifetime_sweeps();

// The original symbol (the origin links followed to the end).
int32_t lifetime_original_symbol(int32_t symbol);
// The matching END WHERE of a WHERE, the END WHERE of an OTHERWISE's WHERE, the WHERE of an
// END WHERE; nil when the search reaches the end.
statement_record* lifetime_end_where_of_where(statement_record* where_statement);
statement_record* lifetime_end_where_of_otherwise(statement_record* otherwise_statement);
statement_record* lifetime_where_of_end_where(statement_record* end_where_statement);

// Frees the equivalence headers, the seven range sets and the range arrays.
void lifetime_release_tables();

void lifetime_zero_words(std::uint32_t* words, int32_t n);
int32_t lifetime_fill_words(std::uint32_t* words, std::uint32_t value, int32_t n);

// Back to the start values (tests start each case clean).
void lifetime_seam_reset();

}  // namespace lor
