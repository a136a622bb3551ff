// Newderiv: derivation of new assertions per block over the flow graph.
//
// Seam until symbolic reasoning builds this module: no assertion is derived; the phase does nothing to the
// unit.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file (when assertion derivation is on).
void newderiv_module_init();
bool newderiv_initialised();
// The pass over the current unit.
void newderiv_derive_assertions();
// Back to the start values (tests start each case clean).
void newderiv_seam_reset();

}  // namespace lor
