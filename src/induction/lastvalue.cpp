#include "induction/lastvalue.hpp"

namespace lor {

void lastvalue_phase(block_record* /*block*/, int32_t /*rewrite*/) {}

}  // namespace lor
