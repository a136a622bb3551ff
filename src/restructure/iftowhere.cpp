#include "restructure/iftowhere.hpp"

namespace lor {

void iftowhere_convert(block_record*) {}

}  // namespace lor
