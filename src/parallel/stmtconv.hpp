// Stmtconv: statement conversion for serialization.
//
// Seam until parallelization builds this module: no block is converted.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

void stmtconv_init();
bool stmtconv_initialised();
// Turns a vector-form loop back into a DO loop.
void serial_convert_vector_block(block_record* block);
// Back to the start values (tests start each case clean).
void stmtconv_seam_reset();

}  // namespace lor
