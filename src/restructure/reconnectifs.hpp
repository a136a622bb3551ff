// Reconnectifs: IF reconnection of a laid-out loop nest. An IF whose statements the new schedule
// spread over several loops (or whose closer went into another region) is removed; its condition
// moves onto the statements it governs as guard cells (operator 207: left the condition, right
// the next cell or the statement's own expression), and loop regions keep theirs in their guard
// list. A varying condition that governs more than one statement is first stored into an element
// of a logical temporary. The mode pass (ifreform.hpp) later encloses runs of equal guards in new
// block IFs.
#pragma once
#include <cstdint>
#include <vector>

#include "ir/sym_names.hpp"
#include "parallel/fullmake.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t reconnectifs_msg_temporary = 100166;

// One IF of the nest.
struct reconnect_if_entry {
  statement_record* if_stmt = nullptr;
  int32_t line = 0;
  fullmake_region_record* region = nullptr;  // where it was found
  expression_node* condition = nullptr;      // copy or temporary element; nil when dropped
  int32_t probability = -1;                  // 0..100, anything else unknown
  int32_t range_count = 0;
  bool invariant = false;
  bool dropped = false;
  std::uint32_t flags = 0;
};

// The splitting pass over the regions of the nest R.
void Reconnectifs(fullmake_region_record* first, block_record* root);
// Fills the IF table from the regions.
void reconnectifs_collect(fullmake_region_record* first);
bool reconnectifs_is_new(const statement_record* stmt);
// Statements from the IF's successor up to the closer; puts border statements around expanded
// routines. `then_last` gets the last statement of the THEN part.
int32_t reconnectifs_count_range(statement_record* if_stmt, statement_record* closer, statement_record* else_stmt,
                                 statement_record*& then_last);
bool reconnectifs_invariant(const fullmake_region_record* region, const statement_record* if_stmt);
// How the condition temporary of an IF in the region is stored. C declares an array to cover its
// subscripts, so each enclosing loop needs a constant trip count (and the array stays small: it
// lives on the stack); `bounds` gets one pair per loop, innermost first. Otherwise, where every loop
// runs serially (a DOALL too, when not concurrentizing) and is not split, each iteration runs the
// whole body in order and a scalar carries the condition to the statements it governs. Neither:
// no sound temporary.
enum class temporary_storage { array, scalar, none };
temporary_storage reconnectifs_temporary_storage(const fullmake_region_record* region, std::vector<block_record*>& blocks,
                                                 std::vector<bound_pair>& bounds);
// Whether some IF of the regions might need a temporary that has no sound storage (checked before
// the after-DO repair, so that the nest can be left as it was).
bool reconnectifs_unbounded_temporary(const fullmake_region_record* first);
// The logical temporary for a varying condition; `reference` gets its element reference.
expression_node* reconnectifs_make_temporary(const fullmake_region_record* region, expression_node*& reference);
void reconnectifs_guard_ranges(statement_record* if_stmt, statement_record* else_stmt, statement_record* closer,
                               int32_t entry);
void reconnectifs_guard_statement(statement_record* stmt, int32_t entry, int32_t relative_depth, bool negate);
void reconnectifs_guard_loop(block_record* block, expression_node* cell, int32_t relative_depth);
bool reconnectifs_loop_fits(const fullmake_region_record* region);
void reconnectifs_bracket_temporaries(fullmake_region_record* first);
void reconnectifs_fill_empty_then(statement_record* if_stmt, statement_record* closer, statement_record*& null_stmt,
                                  statement_record*& then_last);
// A copy of the statement's guard cells only (the last cell's right operand nil).
expression_node* reconnectifs_copy_guards(const statement_record* stmt);
bool reconnectifs_only_if_left(const statement_record* if_stmt, const statement_record* first,
                               const statement_record* last);
void reconnectifs_module_init();
bool reconnectifs_initialised();
void reconnectifs_clear_flag();

// The IF table, for the mode pass: entries 1..count; nil outside.
int32_t reconnectifs_entry_count();
reconnect_if_entry* reconnectifs_entry(int32_t number);
// Frees the IF table when it exists.
void reconnectifs_free_table();

// Back to the start state (tests start each case clean).
void reconnectifs_module_reset();

}  // namespace lor
