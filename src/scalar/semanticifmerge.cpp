#include "scalar/semanticifmerge.hpp"

namespace lor {

void semanticifmerge_phase(int32_t /*every_if*/) {}

}  // namespace lor
