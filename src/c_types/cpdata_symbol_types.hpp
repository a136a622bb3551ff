// C symbol types: the symbol type table, the C type chain of every symbol of the current unit.
//
// The table moves through three states with every unit:
//   1. while a unit is parsed there is no array: a symbol's chain is the C type field of its
//      record (symbol_record::ctype), read and set there;
//   2. ctype_table_build, at the end of the parse, makes the array of the symbols 1..N (N the
//      symbol count then) from the records; later phases read and set chains through the table,
//      and symbols they create above N get entries in the overflow list (registry
//      "cpdata.overflow_record"), built from their IR data on first read when asked;
//   3. cpdata_unit_end, at the start of the next parse, hands the chains of the file-level symbols
//      back to their records (moved into the run's pool where they still reach the unit's pool),
//      frees the array and empties the overflow list and the unit's node pool.
// Structure symbols (class 21) never have a chain.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"

namespace lor {

// An entry of the overflow list: a symbol above the table's limit and its chain.
struct cpdata_overflow_record {
  int32_t symbol = 0;
  c_type_node* chain = nullptr;
  cpdata_overflow_record* next = nullptr;
};

// The module's initialiser: registers "cpdata.overflow_record" (200 per chunk) and the node pools
// "cpdata.global_types" and "cpdata.local_types" (250 per chunk), and clears the array and the
// overflow list. Nodes of the run's pool made before it (on first use) are kept.
void cpdata_symbol_types_module_init();
bool cpdata_symbol_types_initialised();
// Forgets the table and the pools (tests start clean after the thing manager's reset).
void cpdata_symbol_types_module_reset();

// The chain of a symbol, shared. Without the array: the record's C type field. With the array:
// the entry for 1..N; above N the overflow entry's chain, or, when there is none and build is set,
// a chain built by ctype_build_for_symbol and entered in the overflow list. nil for class 21, for
// numbers outside 1..sym_count() and when nothing is known.
c_type_node* ctype_of_symbol(int32_t symbol, bool build);
// Records the chain for the symbol. Without the array the record's field takes it when it has
// none or replace is set. With the array: an entry 1..N only with replace; above N an existing
// overflow entry only with replace, a new entry always.
void ctype_set_for_symbol(int32_t symbol, c_type_node* chain, bool replace);
// `to` gets the chain of `from` (built if need be), replacing what it had; the chain is shared.
void ctype_copy_symbol_type(int32_t from, int32_t to);
// Whether the symbol holds an unsigned integer: its `unsigned` specifier (cflag_unsigned), or its
// C type chain, however it was spelled (a typedef name, a kernel temporary's chain); a bit-field
// by its base type.
bool ctype_symbol_is_unsigned(int32_t symbol);
// tag_or_count of the first node of the symbol's chain (built if need be). No chain is the internal
// error "unexpected NIL typenode", a zero word "unexpected NIL symbol number"; either stops the run.
int32_t ctype_symbol_tag(int32_t symbol);
// A chain in the unit's pool made from the symbol's IR data: a copy of its template's chain or one
// base node for its IR type (of the host size of that type), a node per dimension for an array
// (the first dimension outermost; a pointer for a dimension without an upper bound, count 0 for a
// bound without a constant value), a function node for an external function (class 10).
c_type_node* ctype_build_for_symbol(int32_t symbol);
// End of a unit's parse: the array of the symbols 1..sym_count() from their records, the overflow
// list emptied. With no symbols nothing changes.
void ctype_table_build();
// Start of the next unit's parse: every file-level symbol (but dimension records) gets its chain
// back in its record, in the run's pool; a routine (class 2) becomes an external function
// (class 10); any other record chain that reaches the unit's pool is moved into the run's pool as
// well. Then the array, the overflow list and the unit's node pool are emptied.
void cpdata_unit_end();
// For each struct or enum node of the chain (not union) whose tag symbol has no name yet: clears
// cflag_tag_unnamed on the tag and gives it a generated name.
void ctype_unmark_tag_symbols(c_type_node* chain);
// For a symbol of the overflow list only: removes its leading pointer nodes, the first n of them
// (all for n <= 0); its entry then holds the first node left (nil when none is left). The nodes
// are unlinked but not given back to the pool (global names it), since chains are shared and a
// freed node may still be read. A symbol without an overflow entry is left alone.
void ctype_strip_symbol_pointers(int32_t symbol, bool global, int32_t n);
// Clears typedef_symbol on the chain's nodes from its first while it is nonzero and equal to the
// typedef mark `node` had on entry; stops at the first node that differs.
void ctype_clear_typedef_marks(const c_type_node* node, c_type_node* chain);
// Clears qualifier bit `bit` (0 to 31) in every node of the chain; other bit numbers do nothing.
void ctype_clear_qualifier_bit(c_type_node* chain, int32_t bit);

// State readers for tests and the later phases.
bool ctype_table_has_array();
int32_t ctype_table_limit();

}  // namespace lor
