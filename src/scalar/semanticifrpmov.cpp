#include "scalar/semanticifrpmov.hpp"

namespace lor {

bool semanticifrpmov_phase(block_record* /*block*/, int32_t /*mode*/) { return false; }

}  // namespace lor
