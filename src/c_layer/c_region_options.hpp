// C region options: the front-end context of the C layer. When a program unit or a C loop opens,
// its new block receives the kernel option values in force for it (the file's values, or the values
// a directive just before the construct set for that one construct): flag words A to D
// (block_flags, block_flags2, block_flags3, feature_flags) and the option value words. The later
// phases read these words from the block instead of from the options. This module also makes a
// loop's block and original-loop records and, at the end of a unit, spreads the not-optimized
// mark of a region over everything nested in it and marks the blocks that control leaves early.
//
// The enclosing block and original loop belong to the C actions (the loop contexts); the callers
// pass them in and make the new records current afterwards.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct original_loop_record;
struct statement_record;

// The in-marked-region flag of a statement (stmt_flags) that the region marks set.
constexpr std::uint32_t c_region_options_region_statement_flag = 0x100000;

// Folds the kernel options (each taken once with opt_take_value, in a fixed order) into the flag
// words and value words of the most recently made block (current_unit_globals.current_block);
// returns the value of kernel option 102. Without a block the options are still taken.
int32_t c_region_options_to_flags();
// Unit start: the options folded into the unit's root block (nothing, and no option taken, while
// the unit has none).
void c_region_options_unit_start();
// Clears the four flag words A to D of the most recently made block (nothing without one).
void c_region_options_clear_nesting();

// A new block for a loop or region statement, placed as the last child of `enclosing` (or last of
// the unit's top-level blocks when null), with the options folded in unless the statement is of
// kind 42 or 43. The statement's block becomes it; returns it.
block_record* c_region_options_open_loop_block(statement_record* stmt, block_record* enclosing);
// A new original-loop record for the statement, the last child of `enclosing` (or last of the
// top-level original loops when null); returns it.
original_loop_record* c_region_options_open_original_loop(statement_record* stmt, original_loop_record* enclosing);

// End of unit: the not-optimized mark (block_flags2 0x800000) of each block of the sibling chain
// from `first` spreads to its nested blocks and flags their statements.
void c_region_options_spread_region_marks(block_record* first);
// End of unit: every block that a RETURN, or a branch to outside the block, leaves gets the
// early-exit mark (block_flags 0x10).
void c_region_options_mark_exit_blocks();
// The unit-end steps of the context: both passes above from the unit's root block (nothing while
// the unit has none).
void c_region_options_unit_end();

// The module initialiser (run by the C actions' initialiser), and the reset to the start state.
void c_region_options_module_init();
bool c_region_options_initialised();
void c_region_options_module_reset();

}  // namespace lor
