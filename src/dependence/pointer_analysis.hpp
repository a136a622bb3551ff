// Pointer analysis: the address-taken and address-valued lists and the pointer-analysis phase.
//
// Seam until dependence analysis builds this module: the lists stay empty and the phase does nothing to the
// unit; a symbol counts as address-taken by its flags alone.
#pragma once
#include <cstdint>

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
// Back to the start values (tests start each case clean).
void pointer_analysis_seam_reset();

}  // namespace lor
