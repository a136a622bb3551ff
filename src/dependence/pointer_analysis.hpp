// Pointer analysis: the address-taken and address-valued lists and the pointer-analysis phase.
//
// Seam until dependence analysis builds this module: the lists stay empty and the phase does nothing to the
// unit; a symbol counts as address-taken by its flags alone. Every pointer may point to every symbol of
// the unit, and the unreliable set (what pointers with unnamed targets may reach) holds every symbol.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

// The start-up of each input file.
void ptr_module_init();
bool ptr_initialised();
// Per input file, when pointer analysis is on.
void ptr_reset_address_lists();
// Whether the per-unit lists exist.
bool ptr_lists_exist();
// Per unit, when the lists exist.
void ptr_release_lists();
// Pointer analysis of the current unit.
void ptr_analysis_phase();
// Adds every symbol the pointer symbol may point to (and, at low alias levels, the unreliable set)
// to a symbol set of the word count. Seam: every symbol 1 .. sym_count() that fits the set.
void ptr_add_pointees_to_set(int32_t pointer_symbol, bit_word* set, int32_t words);
// The unreliable set and its word count. Seam: every symbol 1 .. sym_count(), made for the
// current symbol count on each call.
const bit_word* ptr_unreliable_set(int32_t& words);
// Back to the start values (tests start each case clean).
void pointer_analysis_seam_reset();

}  // namespace lor
