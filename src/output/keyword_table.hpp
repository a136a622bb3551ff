// Printer operator and keyword table.
//
// Seam until the output subsystem builds this module: the initialiser sets the initialised mark.
#pragma once
#include <cstdint>

namespace lor {

void print_keyword_table_init();
bool print_keyword_table_initialised();
// Back to the start values (tests start each case clean).
void keyword_table_seam_reset();

}  // namespace lor
