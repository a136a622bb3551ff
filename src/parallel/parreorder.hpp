// Parreorder: a concurrent DO loop converted into its parallel form.
//
// Seam until parallelization builds this module: no loop is marked concurrent, so every loop stays serial.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void parreorder_init();
bool parreorder_initialised();
// Converts a loop marked concurrent to its parallel form, or marks it serial.
void parreorder_convert_loop(block_record* block, int32_t minimum_work, int32_t check);
// Back to the start values (tests start each case clean).
void parreorder_seam_reset();

}  // namespace lor
