#include "restructure/doloop_validate.hpp"

namespace lor {

void doloop_validate_phase(block_record* /*root*/) {}

}  // namespace lor
