// IPA formal maps and call-site collection.
//
// Seam until interprocedural analysis and inlining builds this module: no map is filled.
#pragma once
#include <cstdint>

namespace lor {

void ipa_formalmap_module_init();
bool ipa_formalmap_initialised();
// Fills the unit's formal maps.
void ipa_populate_formal_maps(int32_t transitive, int32_t record_variables);
// Back to the start values (tests start each case clean).
void formal_maps_seam_reset();

}  // namespace lor
