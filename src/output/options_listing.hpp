// Options listing: "Options Used for this Program Unit".
//
// Seam until the output subsystem builds this module: the section is not written.
#pragma once
#include <cstdint>

namespace lor {

// Writes the section for the current unit on the listing unit.
void list_options(int32_t& unit);

}  // namespace lor
