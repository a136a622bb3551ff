// Cross-reference section: the symbol table of the unit.
//
// Seam until the output subsystem builds this module: the section is not written.
#pragma once
#include <cstdint>

namespace lor {

void list_symbol_table_init();
bool list_symbol_table_initialised();
void list_symbol_table_clear_initialised();
void list_symbol_table(int32_t& unit);
// Back to the start values (tests start each case clean).
void cross_reference_seam_reset();

}  // namespace lor
