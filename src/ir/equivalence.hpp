// Equivalence: two derived views of the symbol table, built on demand and torn down by the phase
// sequence.
//
// The equivalence headers: for every equivalence group its head symbol (the member with the
// smallest offset) and a chain from the head through every member once, with each member's byte
// offset. A variable is a member when it is of class 15 and has flag_equivalenced or a negative
// last_sym; its group is |last_sym| and its offset `offset`. The chain entry of a symbol holds
// its group and the next member as two separate fields (next 0 ends the chain), so neither the
// group count nor the symbol numbers limit the encoding.
//
// The symbol range: a contiguous range of symbol numbers with maps between symbols and range
// indexes, and seven bit sets over the indexes that classify the range's symbols by storage
// properties. The sets are refilled only when the range moved or grew; phases that change the
// flags the sets read free the sets first.
//
// Everything lives at heap level 0 from set-up to tear-down; the per-unit reset
// (equiv_module_init) forgets it.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

struct symbol_record;

// --- Equivalence headers. ---

void equiv_headers_alloc();
void equiv_headers_free();
// Brings the headers up to date: rebuilt when missing or made for another group count, extended
// for symbols made since they were built, else left alone.
void equiv_setup_offsets();
// Fills the arrays; without them the internal error "equiv_header not allocated" or
// "equiv_chain not allocated" (the run stops).
void equiv_headers_fill();

// Queries: 0 for a number outside the arrays or when the headers are not built.
int32_t equiv_group_head(int32_t group);
int32_t equiv_chain_group(int32_t symbol);
int32_t equiv_chain_next(int32_t symbol);
int32_t equiv_member_offset(int32_t symbol);
// The symbol count the chain covers (0 when not built), and the group count of the heads.
int32_t equiv_chain_extent();
int32_t equiv_head_extent();

// --- The symbol range and its property sets. ---

// first 0 means 1, last 0 means sym_count().
void equiv_range_set(int32_t first, int32_t last);
void equiv_range_free();
void equiv_range_clear();

enum range_set_id : int32_t {
  range_members = 0,
  range_static,
  range_bit7,
  range_bit0,
  range_bit24,
  range_addressed,
  range_aggregate,
};
constexpr int32_t range_set_count = 7;

void range_sets_alloc();
void range_sets_free();
void range_sets_fill();

// The range: count R, the symbol of index 0..R-1, the index of a symbol (0 outside the range).
int32_t range_count();
int32_t range_first_symbol();
int32_t range_symbol(int32_t index);
int32_t range_index(int32_t symbol);
// A set (nil when not made), its size in words (R / 32 + 1 when made for R), and the first and
// last symbols it was filled from (0 when filled for an empty range).
// A fill of the range of the whole table reads the bits of the file-level symbols before the
// current unit (below the C layer's routine mark) as an earlier fill left them, and fills the
// others afresh.
const bit_word* range_property_set(range_set_id id);
int32_t range_sets_words();
int32_t range_sets_filled_first();
int32_t range_sets_filled_last();

// Tracked positions over the range, for analyses that follow only some symbols: a tracked symbol's
// position is its range index, an untracked one's -1. Without a tracking map (before
// range_track_begin, after range_track_end) every symbol of the range is tracked.
void range_track_begin(bool all);
void range_track(int32_t symbol);
int32_t range_position(int32_t symbol);
bool range_tracking();
void range_track_end();

// Whether the symbol is a name whose address is never noted as taken (a typedef name, a routine,
// an intrinsic, a label, a structure or enumeration tag): pointer analysis leaves it off its
// lists, so its address-taken answer never changes.
bool sym_never_noted_address_taken(const symbol_record* r);

// Set-up of everything that is missing or stale.
void equiv_setup_all();

// The per-unit initialiser: sets its flag and forgets every array, map and set.
void equiv_module_init();
bool equiv_initialised();

// The data module of the reduction and recurrence rewriting: two record tables, each with a count
// that this initialiser zeroes (and sets the module's flag).
struct modrecur_counts_type {
  bool initialised = false;
  int32_t table_counts[2] = {};
};
extern modrecur_counts_type modrecur_counts;
void modrecur_counts_init();

// Forgets the bits kept from earlier fills (tests compare a fill with a fresh one).
void equiv_kept_bits_forget();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void equiv_module_reset();

}  // namespace lor
