// Engine lists: small lists the loop engines reset before each pass, and the item-number queries
// of dependence regions.
//
// The trip-count map records, while loops are copied or rebuilt, which new block replaces which
// old one; one sweep then points the trip-count placeholders (operators 176 and 181, the block in
// `left`) at the new blocks. Its nodes live at heap level 0; a lookup takes the latest pair.
// The engine symbol list collects symbol numbers for the full loop engine, in cells at the
// current heap mark, pushed at the head.
//
// During dependence analysis each statement's item_number word holds its item number, -1 outside the
// region. The numbering walks pass loop headers and ends, CONTINUE, null and deleted statements
// and labels reached only by fall-through.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// --- Trip-count map. ---
void tcmap_add(block_record* new_block, block_record* old_block);
// The new block of the most recent pair for the old block, or the old block itself.
block_record* tcmap_lookup(block_record* old_block);
// Re-points the placeholders of the tree.
void tcmap_apply_expr(expression_node* node);
// The same over every executable statement of the unit, then clears the map.
void tcmap_apply_all();
void tcmap_clear();
void tcmap_reset();

// --- Engine symbol list. ---
struct engine_symbol_cell {
  engine_symbol_cell* next = nullptr;
  int32_t symbol = 0;
};
engine_symbol_cell* engine_symbol_list();
void fullsym_list_push(int32_t symbol);
// Saves the list head, then (with the assertion switch on) pushes the symbols of the block's
// asserted records that carry property bit 0x1.
void fullsym_collect_asserted(block_record* block);
void fullsym_list_restore();
// Empties the list, then pushes the unit's array symbols (shape 1, flags 0x4 or 0x10, no
// dimension records).
void fullsym_collect_arrays();
// The cell the full engine's nest walk keeps here.
std::intptr_t& engine_lists_nest_cell();
// Sets the module flag and empties the map, the list, the saved head and the nest cell.
void engine_lists_module_init();
bool engine_lists_initialised();

// --- Item numbers. ---
// The next counted statement after S (END IF counts when stop_at_endif), or nil; nil when S is the
// stop or a passed statement is the stop.
statement_record* stmt_next_numbered(statement_record* s, const statement_record* stop, bool stop_at_endif);
// The previous counted statement before S, or nil.
statement_record* stmt_prev_numbered(statement_record* s, const statement_record* stop);
// The item number of the next counted statement after item n's statement; the last item number
// plus one when there is none.
int32_t item_number_after(int32_t item, bool stop_at_endif);
// The item number of the previous counted statement before item n's statement; 0 when none.
int32_t item_number_before(int32_t item);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void engine_lists_module_reset();

}  // namespace lor
