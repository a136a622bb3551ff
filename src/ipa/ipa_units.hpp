// IPA program units: queries, the inline pre-check and the calling tree.
//
// Seam until interprocedural analysis and inlining builds this module: no unit has an IPA record,
// so the pre-check answers by the unit's kind and the -inline_and_copy routine list alone.
#pragma once
#include <cstdint>

namespace lor {

void ipa_units_module_init();
void ipa_unitdata_module_init();
// Under -inline_and_copy: true when the current unit is not a main program, has no IPA unit
// record, and the option's routine list is empty or names it.
bool ipa_unit_precheck();
// The IPA program-unit listing at the end of the file.
void ipa_list_units();
// Back to the start values (tests start each case clean).
void ipa_units_seam_reset();

}  // namespace lor
