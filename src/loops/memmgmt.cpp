#include "loops/memmgmt.hpp"

namespace lor {

void memmgmt_phase_a() {}
void memmgmt_phase_b() {}

}  // namespace lor
