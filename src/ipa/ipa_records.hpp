// IPA records: procedures, call sites, arguments and commons; the per-unit maps.
//
// Seam until interprocedural analysis and inlining builds this module: no record is made.
#pragma once
#include <cstdint>

namespace lor {

void ipadata_module_init();
bool ipadata_initialised();
// Per-unit maps: made at the start of every unit and destroyed at its end.
void ipa_maps_init();
void ipa_maps_destroy();
// Back to the start values (tests start each case clean).
void ipa_records_seam_reset();

}  // namespace lor
