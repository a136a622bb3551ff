// Pardir: the block shadow table, region clauses and the directives of parallel loops.
//
// Seam until parallelization builds this module: the table is taken and handed over as the back end says;
// nothing reads it.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The block shadow table cells: the table, the entries used and the capacity (2 x block count).
struct pardir_table_cells {
  std::intptr_t* table = nullptr;
  int32_t used = 0;
  int32_t capacity = 0;
};

void pardir_init();
bool pardir_initialised();
// The block shadow table: the back end sets the pointer, the entries used and the capacity before the fill.
pardir_table_cells& pardir_block_table();
// Zero-fills the table and fills it from the unit's block tree.
void pardir_build_block_table();
// The directives of the loops of each parallel region.
void pardir_process_loop_directives(block_record* root);
// Back to the start values (tests start each case clean).
void pardir_seam_reset();

}  // namespace lor
