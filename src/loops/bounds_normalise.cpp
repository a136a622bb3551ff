#include "loops/bounds_normalise.hpp"

namespace lor {

void bounds_normalise_loop(block_record* /*loop*/, std::intptr_t& /*scratch*/, int32_t /*which*/) {}

}  // namespace lor
