// Limitscope: narrower scopes for scalars through copy symbols.
//
// Seam until induction and recurrence analysis builds this module: the phase does nothing to the unit.
#pragma once
#include <cstdint>

namespace lor {

// The phase over the current unit.
void limitscope_phase(int32_t mode);

}  // namespace lor
