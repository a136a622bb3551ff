// Pointer analysis: which variables a pointer may designate, which variables may be reached
// behind the analysis' back (the escaped set), and the queries the other subsystems ask by alias
// level (option 101 `addressresolution`, 0 to 4, default 1).
//
// The phase runs once per unit over the address lists of dependence/address_taken: one pass in
// lexical order, without iteration, whose marks only grow. Every variable that exists when the
// phase runs is a tracked pointer (it gets an address-valued entry), so that a pointer that is
// only read through (x = *p) has the facts the queries read. A pointer made after the phase, or a
// query before the phase of the current unit, is answered conservatively: it may designate every
// address-taken symbol, and two such pointers may alias.
//
// Levels: 4 no pointer aliasing at all; 3 and more, symbols declared at different scope levels
// never alias; 2 and more, two parameters never alias; 1 and more, a pointer never designates
// itself; 0 none of these assumptions.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

struct expression_node;

// The start-up of the run (and lazily by its users); clears the whole state.
void ptr_module_init();
bool ptr_initialised();
// Per input file, when pointer analysis is on: empty lists, no saved escaped set.
void ptr_reset_address_lists();
// Whether there is anything for ptr_release_lists to free.
bool ptr_lists_exist();
// Per unit end: frees the address-valued entries and their lists, keeps the address-taken entries
// of file-level symbols, saves the escaped set for the next unit of the file.
void ptr_release_lists();
// The alias level the C layer takes from option 101 when a unit's parse ends (clipped to 0..4).
void ptr_set_alias_level(int32_t level);
int32_t ptr_alias_level();
// Pointer analysis of the current unit.
void ptr_analysis_phase();
// Whether the current unit's phase has run (its answers are the queries' answers).
bool ptr_analysis_done();

// May the pointer designate storage of the symbol.
bool ptr_may_reference(int32_t pointer, int32_t symbol);
// May the two pointers designate the same storage.
bool ptr_may_alias_pair(int32_t p, int32_t q);
// Adds every symbol the pointer may point to (and, unless the level is 4, the escaped set when the
// pointer may hold an untracked address) to a symbol set of the word count.
void ptr_add_pointees_to_set(int32_t pointer_symbol, bit_word* set, int32_t words);
// The set of symbols that pointers with unnamed targets, and calls, may reach (the escaped set),
// with its word count. Before the phase of the unit: every symbol.
const bit_word* ptr_unreliable_set(int32_t& words);
// Whether the symbol is in the escaped set (conservative answers outside it, as ptr_may_reference).
bool ptr_symbol_escaped(int32_t symbol);
// True when exactly one of the two references has a real or complex type.
bool ptr_types_exclude_alias(const expression_node* a, const expression_node* b);
// Back to the start values (tests start each case clean).
void pointer_analysis_module_reset();

}  // namespace lor
