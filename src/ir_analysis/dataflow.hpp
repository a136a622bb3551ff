// Dataflow: the classical data-flow facts of the current program unit over its flow graph, made
// on demand: basic blocks, a depth-first order of the blocks, dominator sets, the statements that
// may define each variable, per basic block the definitions it generates and kills, the
// definitions that reach each block's entry and exit, and per statement the variables it may read
// through pointers.
//
// Every set is a word-packed bit vector (bit_word): bit i in word i / 32. The sets of one family
// are the rows of one matrix of words (dataflow_set_table). The tables live at the heap level that
// was current when they were made: callers bracket their use with a heap mark and run
// dataflow_module_init before the next unit. Numbering comes first; the depth-first order lives
// only until the next dominator computation. Each operation answers false when a table cannot be
// allocated or a size overflows; what the failing operation made is freed again.
//
// A statement's basic-block number is held in its third scratch word (scratch3); during leader
// marking the same word holds the mark: 1 a leader, -1 a CONTINUE or target statement merged into
// the run before it, 0 otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/bitset.hpp"
#include "ir_analysis/dominator_forest.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// One basic block: its first and last statement.
struct basic_block_entry {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
};

// A family of sets: rows 0 .. upper of row_words words each, in one matrix; absent when matrix is
// nil.
struct dataflow_set_table {
  bit_word* matrix = nullptr;
  int32_t upper = -1;
  int32_t row_words = 0;

  bool present() const { return matrix != nullptr; }
  bit_word* row(int32_t i) const { return matrix + static_cast<std::size_t>(i) * static_cast<std::size_t>(row_words); }
};

// The module's state for the current unit; every table is nil when absent.
struct dataflow_state_type {
  bool initialised = false;
  block_record* current_region = nullptr;  // the block analysed last (the root block when none was given)
  int32_t last_block = -1;                 // blocks are numbered 0 .. last_block; -1 before numbering
  basic_block_entry* block_table = nullptr;  // [0 .. last_block]
  int32_t* dfs_order = nullptr;            // block numbers in depth-first preorder
  int32_t dfs_last = -1;                   // the last filled position of dfs_order
  int32_t block_set_words = 0;             // last_block / 32 + 1
  int32_t block_set_last_word = 0;         // last_block / 32
  dominator_forest dominators;             // the blocks that dominate each block (dataflow_dominates)
  int32_t* stmt_to_block = nullptr;        // [0 .. stmt_map_upper]: the basic block of each statement number
  int32_t stmt_map_upper = -1;
  // Whether the block table, and the statement map, were taken outside
  // every heap mark (in the heap generation given): such tables are given back when they are made
  // again or the module starts again, since no mark would free them.
  bool block_table_unmarked = false;
  bool dominators_unmarked = false;
  std::uint64_t block_table_generation = 0;
  std::uint64_t dominators_generation = 0;
  int32_t stmt_set_words = 0;              // statement count / 32 + 1
  int32_t symbol_set_words = 0;            // symbol count / 32 + 1
  // Definition families.
  dataflow_set_table var_gen;              // per symbol 0 .. symbol count: the statements that may define it
  dataflow_set_table block_gen;            // per block: statement sets
  dataflow_set_table block_kill;
  dataflow_set_table in_sets;
  dataflow_set_table out_sets;
  dataflow_set_table use_sets;             // symbol sets of the numbered blocks' statements
  int32_t* use_row = nullptr;              // [0 .. use_row_upper] by statement number: its row, or -1
  int32_t use_row_upper = -1;
  // The external set (symbols of the current scope and its enclosing scopes with flag bit 0) and
  // its member count, made lazily during one definition-set computation.
  bit_word* external_set = nullptr;
  int32_t external_count = 0;
  // The call-affected set, only during one definition-set computation.
  bit_word* call_affected_set = nullptr;
  int32_t call_affected_count = 0;
  bool call_affected_built = false;
  // The definitions of whole symbol families, for the members of the file scope's chain: the
  // statements that define every call-affected symbol, and those that define every external one.
  // A row of var_gen receives them the first time it is read (gen_settled marks the rows that
  // have, over gen_settled_words words), so a computation costs what the unit holds, not what the
  // file does. outermost_stamp dates the chain's members (scope_outermost_stamp); the external
  // statements reach the chain only when the current scope's enclosing scopes include it.
  bit_word* call_definitions = nullptr;
  bit_word* external_definitions = nullptr;
  bit_word* gen_settled = nullptr;
  // The rows of var_gen cleared so far (also over gen_settled_words words): a row is cleared when
  // first written or read, so only the rows of the symbols the unit names are ever touched.
  bit_word* gen_cleared = nullptr;
  int32_t gen_settled_words = 0;
  std::uint64_t outermost_stamp = 0;
  bool external_reaches_file = false;
  // Scratch sets: one symbol set and five statement sets.
  bit_word* scratch_symbol_set = nullptr;
  bit_word* scratch_stmt_sets[5] = {};
  // During one definition-set computation: the statement walked and its number, whether the
  // region is shielded from the external and call-affected widening (flag word B bit 0), and the
  // symbol count the sets are made for.
  statement_record* walk_statement = nullptr;
  int32_t walk_statement_number = 0;
  bool region_shielded = false;
  int32_t symbol_count = 0;
};
extern dataflow_state_type dataflow_state;

// --- Basic blocks and dominators. ---

// Marks the leaders of the region's statement range (the root block when nil) in scratch3.
void dataflow_mark_leaders(block_record* region);
// Marks leaders, numbers the basic blocks and builds the block table; false when the table cannot
// be allocated.
bool dataflow_number_blocks(block_record* region);
// The depth-first preorder over the numbered blocks; false when its arrays cannot be allocated.
bool dataflow_block_dfs_order();
// The dominator sets and the statement-to-block map. Without already_ordered it first numbers the
// unit's blocks and orders them; false on allocation failure or size overflow.
bool dataflow_compute_dominators(bool already_ordered);
// Whether the dominators are made, and whether block a dominates block b (false out of range).
bool dataflow_has_dominators();
bool dataflow_dominates(int32_t a, int32_t b);
// Sets the initialised flag and forgets every table (they belong to the caller's heap mark).
void dataflow_module_init();
bool dataflow_initialised();
// The caller that ran the initialiser clears the flag when it ends.
void dataflow_clear_initialised();

// --- Definition sets, reaching definitions, use sets. ---

// The variable definition sets over first .. last (defaults: the region's range; the region
// defaults to the root block).
bool dataflow_compute_gen(block_record* region, statement_record* first, statement_record* last);
// Numbers the region's blocks, builds its definition sets, then GEN and KILL per block.
bool dataflow_block_gen_kill(block_record* region);
// GEN and KILL, then In and Out per block (reaching definitions).
bool dataflow_compute_inout(block_record* region);
// The use set of every statement of the numbered blocks; false without a block table.
bool dataflow_stmt_use_sets(block_record* region);
// The use set of a statement of the numbered blocks, by its number; nil for any other.
const bit_word* dataflow_use_set(int32_t statement_number);

// The walks of one statement S over its expression (exposed for tests).
void dataflow_gen_walk(statement_record* s, const expression_node* node);
void dataflow_ptr_gen_walk(statement_record* s, const expression_node* node, bool through_pointer);
void dataflow_expr_uses(statement_record* s, const expression_node* node, bool through_pointer);

// --- Queries. ---

// The statements that may define the symbol (stmt_set_words words); nil without definition sets.
const bit_word* dataflow_symbol_gen_set(int32_t symbol);
// The basic block of a statement (its scratch3), -1 for nil.
int32_t dataflow_block_of(const statement_record* s);

// --- Developer dumps, on the current print unit. ---

void dataflow_dump_dom();
void dataflow_dump_block_set(const bit_word* set, const char* title);
void dataflow_dump_gen();
void dataflow_dump_inout();
void dataflow_dump_stmt_set(const bit_word* set);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void dataflow_module_reset();

}  // namespace lor
