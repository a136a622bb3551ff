// Loop table of the listing.
//
// Seam until the output subsystem builds this module: no table is built or printed.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

void rpl_init();
bool rpl_initialised();
void rpl_clear_initialised();
void rpl_begin();
void rpl_build_loop_table();
// Prints the section; a title "--none--" is absent.
void rpl_print_loop_table(int32_t& unit, counted_string title1, counted_string title2, counted_string title3,
                          int32_t page_check, int32_t heading, int32_t no_loops_transformed);
void rpl_free();
void rpl_end();
// Back to the start values (tests start each case clean).
void loop_table_seam_reset();

}  // namespace lor
