// Assertdb: the assertion database. What the kernel knows about the integer scalars of the
// current unit, per symbol and per block: relations between two scalars, relations between a
// scalar and a constant, asserted expressions, value facts and property bits.
//
// Facts live in levels. A level is a pair of sparse maps: one keyed by symbol number, one keyed
// by block number (0 for the unit's top level, which every block sees). Exactly one level is
// current; every operation works on it. The base level lives from the module start of one input
// file to that of the next; the derivation pass makes further levels as scratch copies.
//
// One record per (symbol, block) pair and level. A record sits on two chains: its symbol's chain
// (newest record first, headed from the symbol map) and its block's chain (ascending symbol
// numbers, headed from the block map). A record holds a list of entries (assertdb_list_record);
// an asserted expression is shared by the entries made from it through a reference-counted
// top-level record, and is disposed when its last entry goes.
//
// Before assertdb_module_init, and while the current level has no maps (after assertdb_pop_scope),
// every operation does nothing and every walk is empty.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct sparse_assoc_type;

// Entry kinds, and the value-mask bits by which assertdb_entry_value selects them.
enum : int32_t {
  assertdb_kind_none = 0,        // no entry (a records-only walk, or none current)
  assertdb_kind_expression = 1,  // an asserted expression
  assertdb_kind_pair = 2,        // symbol a REL symbol b, filed under both symbols
  assertdb_kind_constant = 3,    // symbol REL constant
  assertdb_kind_property = 4,    // property bits of an expression
  assertdb_kind_value = 5,       // x .EQ. e or x .NE. e (e a value or a range) with a value word
};
constexpr int32_t assertdb_mask_expression = 2;
constexpr int32_t assertdb_mask_pair = 4;
constexpr int32_t assertdb_mask_constant = 8;
constexpr int32_t assertdb_mask_property = 16;
constexpr int32_t assertdb_mask_value = 32;
constexpr int32_t assertdb_mask_all = 62;

// Walk flags of assertdb_first.
constexpr int32_t assertdb_walk_records_only = 1;
constexpr int32_t assertdb_walk_skip_relations = 2;  // kinds 1, 2 and 3
constexpr int32_t assertdb_walk_skip_properties = 4;  // kind 4
constexpr int32_t assertdb_walk_skip_values = 8;      // kind 5

// Walk modes (the records visited, in order).
enum : int32_t {
  assertdb_mode_record = 0,         // the record (symbol, block)
  assertdb_mode_symbol_chain = 1,   // the symbol's records at block 0 and on the block's parent chain
                                    // (the block, its parent ...), symbol chain order; never a block
                                    // nested inside the block
  assertdb_mode_symbol = 2,         // every record of the symbol, symbol chain order
  assertdb_mode_block = 3,          // every record of the block, ascending symbol
  assertdb_mode_level_blocks = 4,   // every record of the level: block map slot order, each block
                                    // chain ascending
  assertdb_mode_level_symbols = 5,  // every record of the level: symbol map slot order, each symbol
                                    // chain newest first
};
// In modes 3 and 4 an entry is visited only under its owner symbol's record.

// Property bits (assertion_property_bits).
constexpr std::uint32_t assertdb_prop_loop_local = 1;        // on a loop's local or last-value list
constexpr std::uint32_t assertdb_prop_permutation = 2;       // the array's index values never repeat
constexpr std::uint32_t assertdb_prop_ignore_dependence = 4;  // marked by a source pragma
constexpr std::uint32_t assertdb_prop_dependence_mark8 = 8;
constexpr std::uint32_t assertdb_prop_dependence_mark16 = 16;
constexpr std::uint32_t assertdb_prop_dependence_mark32 = 32;
constexpr std::uint32_t assertdb_prop_belongs_to_loop = 64;  // its facts are not carried out of the loop
constexpr std::uint32_t assertdb_prop_may_be_modified = 256;  // derivation pass only
constexpr std::uint32_t assertdb_prop_zero_trips = 512;      // on symbol 0 of a DO loop's block
constexpr std::uint32_t assertdb_prop_one_trip = 1024;
constexpr std::uint32_t assertdb_prop_more_trips = 2048;
constexpr std::uint32_t assertdb_prop_loop_kit_mark = 4096;

// An asserted expression shared by the entries made from it.
struct assertdb_toplevel_expr_record {
  expression_node* expression = nullptr;  // owned
  int32_t reference_count = 0;
};

// One entry of a record's list.
struct assertdb_list_record {
  int32_t kind = 0;
  int32_t owner = 0;  // the symbol the entry belongs to (the same on every copy)
  assertdb_list_record* next = nullptr;
  assertdb_toplevel_expr_record* expression = nullptr;  // kinds 1, 4, 5
  int32_t first_symbol = 0;  // kinds 2, 3
  int32_t relation = 0;      // kinds 2, 3: op_lt..op_ge
  int32_t second = 0;        // kind 2: the second symbol; kind 3: the constant
  std::uint32_t props = 0;   // kind 4
  int32_t value_word = 0;    // kind 5: the fact's attribute bits
};

// One (symbol, block) record.
struct assertdb_record {
  int32_t symbol = 0;        // 0: facts about the block itself
  int32_t block_key = 0;     // the block's number; 0 for the top level
  block_record* block = nullptr;
  assertdb_list_record* entries = nullptr;
  std::uint32_t props = 0;
  assertdb_record* next_of_symbol = nullptr;
  assertdb_record* next_of_block = nullptr;
};

// A level: its two maps and the property mask saved while it is not current.
struct assertdb_level {
  sparse_assoc_type* symbol_map = nullptr;
  sparse_assoc_type* block_map = nullptr;
  std::uint32_t saved_mask = 0;
};

// The state of one walk (the caller's).
struct assertdb_iterator {
  int32_t mode = 0;
  int32_t flags = 0;
  int32_t symbol_key = 0;
  block_record* block_key = nullptr;
  assertdb_record* record = nullptr;
  assertdb_record* prev_record = nullptr;  // the record before the current one in the chain walked
  assertdb_list_record* entry = nullptr;
  assertdb_list_record* prev_entry = nullptr;
  int32_t remaining_keys = 0;  // modes 4 and 5: map keys not yet reached
  int32_t slot = -1;           // modes 4 and 5: the map slot of the chain walked
  assertdb_record* resume = nullptr;  // after the current record was deleted: the one to go on with
  bool resumed = false;
};

// --- Entering facts. `from`, `to`: when from is positive, a reference to from counts as one to
// to, and in entered expressions the node is rewritten. ---
void assertdb_add_const_relation(int32_t symbol, int32_t relation, int32_t constant, block_record* block);
void assertdb_add_pair_relation(int32_t a, int32_t relation, int32_t b, block_record* block);
// Takes the expression over: kind 5 with the value when value_flag is set, else kind 4 when props
// is nonzero, else kind 1, under every distinct strictly qualifying symbol of it; disposed when no
// entry is made.
void assertdb_add_expression(expression_node* expression, block_record* block, int32_t from, int32_t to,
                             std::uint32_t props, int32_t value, bool value_flag);
// A relational assertion (taken over): a pair or constant relation when it has that form, an
// equality value when its right operand is a range, else an asserted expression.
void assertdb_assert_relation(expression_node* expression, block_record* block, int32_t from, int32_t to);
// An .EQ. or .NE. expression as a kind-5 entry; any other expression is left untouched.
void assertdb_add_equality_value(expression_node* expression, block_record* block, int32_t value, int32_t from,
                                 int32_t to);
// ORs the bits into the record (symbol, block), making it.
void assertdb_add_property(int32_t symbol, std::uint32_t props, block_record* block);
// Property bits of an expression (taken over); a single reference sets them on its symbol.
void assertdb_add_expr_property(expression_node* expression, std::uint32_t props, block_record* block,
                                int32_t from, int32_t to);

// --- Walks. ---

// Starts a walk; true when nothing matches (the walk is over at once).
bool assertdb_first(assertdb_iterator& it, int32_t mode, int32_t symbol_key, block_record* block_key, int32_t flags);
// A records-only walk for a property query: in modes 0 and 1 a symbol with exactly one record
// ends at once unless that record holds all the bits (or, with any, one of them).
bool assertdb_first_with_property(assertdb_iterator& it, int32_t mode, int32_t symbol_key, block_record* block_key,
                                  std::uint32_t bits, bool any);
// Advances; true at the end.
bool assertdb_next(assertdb_iterator& it);
// The current entry's value when its kind's mask bit is in the mask, else nil: the shared
// expression (kinds 1, 4, 5; kind 4 also gives its bits), or a scratch relation node filled in
// (kinds 2 and 3) that the next call overwrites.
expression_node* assertdb_entry_value(const assertdb_iterator& it, std::uint32_t& bits, int32_t mask);
// The current record's keys and bits (zeros without a current record).
void assertdb_record_props(const assertdb_iterator& it, int32_t& symbol, block_record*& block, std::uint32_t& props);
// The value word of a current kind-5 entry, else 0.
int32_t assertdb_kind5_value(const assertdb_iterator& it);
// The kind of the current entry; 0 in records-only walks or without an entry.
int32_t assertdb_current_kind(const assertdb_iterator& it);
// Replaces the current record's bits and ORs them into the global mask.
void assertdb_set_record_props(assertdb_iterator& it, std::uint32_t props);
// Deletes the current entry (records-only walks: the current record) so that assertdb_next goes
// on correctly; a record left without entries and bits goes too. Nothing in modes 4 and 5.
void assertdb_delete_current(assertdb_iterator& it, bool with_dependents);

// --- Removing and copying. ---

// Removes the copies of the entry filed under the expression's other symbols at the block.
void assertdb_remove_dependents(const expression_node* expression, int32_t symbol, block_record* block,
                                const assertdb_list_record* entry);
void assertdb_remove_record_with_dependents(int32_t symbol, block_record* block);
// Removes everything known about the symbol at the current level.
void assertdb_kill_symbol(int32_t symbol);
// Whether the current level files anything under the symbol; without, killing it or clearing
// its bits changes nothing.
bool assertdb_has_symbol(int32_t symbol);
// Appends the symbols the current level files anything under (in the map's slot order).
void assertdb_filed_symbols(std::vector<int32_t>& symbols);
// Clears the bits in every record a records-only walk of the mode visits (the mask keeps them).
void assertdb_clear_property(int32_t symbol, std::uint32_t props, block_record* block, int32_t mode);
// Removes the block's records; with keep_props the records that carry bits stay, entries too.
void assertdb_drop_block_assertions(block_record* block, bool keep_props);
// Moves the block's records, entries and bits to the target block.
void assertdb_move_block_assertions(block_record* block, block_record* target);
// Copies what is known about `from` as seen from the block to `to`.
void assertdb_copy_symbol_assertions(int32_t from, int32_t to, block_record* block);
// Copies a block's facts to another block; a nonzero mask selects property bits (and leaves the
// relations out); relations_only leaves the property bits out.
void assertdb_copy_assertions(block_record* from, block_record* to, std::uint32_t mask, bool relations_only);
// Deletes every record and entry of the current level; the global mask becomes 0.
void assertdb_clear_all();

// --- Levels. ---

void assertdb_push_scope(assertdb_level& level, int32_t symbol_keys, int32_t block_keys);
// Makes the level current, clears it and destroys its maps; no other level becomes current.
void assertdb_pop_scope(assertdb_level& level);
void assertdb_set_scope(assertdb_level& level);
bool assertdb_is_current_scope(const assertdb_level& level);
// Enters copies of every fact of `from` into `to`; `from` is current on return.
void assertdb_merge_scope(assertdb_level& from, assertdb_level& to);
// The base level and the current one.
assertdb_level& assertdb_base_level();
assertdb_level* assertdb_current_level();
// The OR of every bit set in the current level since it was last cleared.
std::uint32_t assertdb_global_mask();

// --- Queries on expressions. ---

// An .EQ. or .NE. relation whose right operand is a range (operator 264).
bool assertdb_is_range_equality(const expression_node* expression);

// --- Module and unit life. ---

// The start-up of each input file (when the assertions switch is on): registries, pool, the
// level counter 0 and the base level (maps "s_assertdb_000000001", "b_assertdb_000000001").
void assertdb_module_init();
bool assertdb_set_up();
// Per-unit set-up: the two scratch relation nodes.
void assertdb_unit_start();
// Per-unit clean-up: the current level cleared, the scratch nodes disposed.
void assertdb_unit_end();
// Back to the state before assertdb_module_init (tests start each case clean).
void assertdb_module_reset();

}  // namespace lor
