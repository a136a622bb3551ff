// Notation listing: the notations of the unit.
//
// Seam until the output subsystem builds this module: the section is not written.
#pragma once
#include <cstdint>

namespace lor {

void list_notations_init();
bool list_notations_initialised();
void list_notations_clear_initialised();
void list_notations(int32_t& unit);
// Back to the start values (tests start each case clean).
void notation_listing_seam_reset();

}  // namespace lor
