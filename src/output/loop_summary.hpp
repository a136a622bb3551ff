// Loop summary section.
//
// Seam until the output subsystem builds this module: the section is not written.
#pragma once
#include <cstdint>

namespace lor {

void list_loop_summary(int32_t& unit);

}  // namespace lor
