// Data flow's sets of defining statements: for the statements under a block, one bit vector per
// symbol of the statements that may define it, over statement sets of dataflow_state's length
// (bit i for statement number i).
//
// Until control-flow restructuring builds data flow, the sets are the safe over-estimate: every
// statement of the unit counts as defining every symbol, so nothing is found invariant that
// depends on a variable.
#pragma once
#include <cstdint>

#include "foundation/bitset.hpp"

namespace lor {

struct block_record;

struct dataflow_state_type {
  int32_t statement_set_bits = 0;  // the number of bits of a statement set
  int32_t statement_set_words = 0;
};
extern dataflow_state_type dataflow_state;

// Builds the sets for the unit's statements under the top block; true when it could. The sets
// live at the current heap mark.
bool dataflow_compute_gen(block_record* top, int32_t flag_a, int32_t flag_b);
// The statements that may define the symbol (statement_set_words words); nil when none does.
const bit_word* dataflow_symbol_gen_set(int32_t symbol);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void dataflow_gen_reset();

}  // namespace lor
