// Program units: the cells of the current program unit, and the queue of saved units.
//
// The unit is not an object: it is the set of cells current_unit_globals, which every phase reads
// and which the kernel clears at start-up and between units. A pgm_unit_record saves the cells
// that identify a unit (scope, statement list ends, flow source and sink, block tree,
// original-loop tree, the declaration module's state) so that several units can be held in a
// queue and made current again in turn; a unit may stand next to a deeper one only when it is
// that unit's direct parent ("Bad queueing order" otherwise).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/block_sets.hpp"

namespace lor {

struct block_record;
struct definition_state;
struct original_loop_record;
struct scope_record;
struct statement_record;

struct current_unit_globals_type {
  // Statements (stmtutil.hpp).
  statement_record* first_statement = nullptr;  // ends of the lexical list
  statement_record* last_statement = nullptr;
  statement_record* flow_source = nullptr;      // the unit's kind 106 and 107 statements
  statement_record* flow_sink = nullptr;
  statement_record* current_statement = nullptr;  // the statement record taken last
  statement_record* statement_free_list = nullptr;
  int32_t statement_count = 0;  // statements taken from the registry in this unit
  int32_t flow_pred_slots = 0;  // flow-array entries allocated in the unit
  int32_t flow_succ_slots = 0;
  // Blocks and original loops (blocks.hpp).
  block_record* root_block = nullptr;
  block_record* current_block = nullptr;
  block_record* block_free_list = nullptr;
  int32_t block_count = 0;
  int32_t max_loop_depth = 0;
  original_loop_record* origloop_root = nullptr;
  original_loop_record* current_origloop = nullptr;
  original_loop_record* origloop_spare_record = nullptr;
  int32_t origloop_count = 0;
  // The two block symbol-set tables (block_sets.hpp), their last block and their set size in words.
  block_symbol_set_table block_set_table;
  block_symbol_set_table block_set2_table;
  int32_t block_set_max_block = 0;
  int32_t block_set_words = 0;
  // Placeholder cells of the statement table: always nil; a report on a statement equal to either
  // (so also one with no statement at all) is a translator error.
  statement_record* fill_in_next_stmt = nullptr;
  statement_record* postpone_next_stmt = nullptr;
  std::intptr_t unit_spare_word = 0;  // saved and restored with a unit; read by no operation
  // Saved statement tables of the library spill.
  dynarray_descriptor saved_statement_tables[3];
  int32_t unit_first_line = 0;  // first and last physical lines of the unit
  int32_t unit_last_line = 0;
};

extern current_unit_globals_type current_unit_globals;

// A saved unit: one record of "program_units.pgm_unit_record".
struct pgm_unit_record {
  pgm_unit_record* unit_prev = nullptr;  // toward the head of its queue
  pgm_unit_record* unit_next = nullptr;  // toward the tail
  scope_record* unit_scope = nullptr;
  statement_record* first_statement = nullptr;
  statement_record* last_statement = nullptr;
  statement_record* flow_source = nullptr;
  statement_record* flow_sink = nullptr;
  std::intptr_t unset_words[3] = {};
  block_record* root_block = nullptr;
  original_loop_record* origloop_root = nullptr;
  std::intptr_t spare_word = 0;
  definition_state* unit_definition_state = nullptr;  // nil when that module was not set up
  std::intptr_t unset_words2[2] = {};
};

// {head, tail}; empty when the tail is nil.
struct program_units_queue {
  pgm_unit_record* head = nullptr;
  pgm_unit_record* tail = nullptr;
};

// Clears the reference cells of current_unit_globals (not the counts, not origloop_spare_record).
void unit_globals_init();
// Registers "program_units.pgm_unit_record", empties the module list, clears program_units_just_saved.
void program_units_module_init();
// A new record holding the current unit's cells; sets program_units_just_saved.
pgm_unit_record* program_units_save();
// Adds the record at the head or the tail of the queue, checking the scope order.
void program_units_enqueue(pgm_unit_record* record, program_units_queue& queue, bool at_head);
// Takes the head record, makes its unit current and frees the record; false when none is taken.
bool program_units_restore(program_units_queue& queue);
// The level below which a record is not taken: 0.
int32_t program_units_priority();
pgm_unit_record* program_units_queue_take(pgm_unit_record* record);
void program_units_queue_clear_links(pgm_unit_record* record);
bool program_units_just_saved();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void program_units_module_reset();

}  // namespace lor
