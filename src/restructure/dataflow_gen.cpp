/*
 * Sets up one bit vector with every bit set and returns it for each symbol; until
 * dataflow_compute_gen has run, the lookup returns null.
 */
#include "restructure/dataflow_gen.hpp"

#include "foundation/heap.hpp"
#include "ir/program_units.hpp"

namespace lor {

dataflow_state_type dataflow_state;

namespace {

const bit_word* every_statement = nullptr;

}  // namespace

bool dataflow_compute_gen(block_record* /*top*/, int32_t /*flag_a*/, int32_t /*flag_b*/) {
  dataflow_state.statement_set_bits = current_unit_globals.statement_count + 1;
  // Rounded up to whole words: 32 statements need bits 0 to 32, so 33 bits and two words.
  dataflow_state.statement_set_words = (dataflow_state.statement_set_bits + 31) / 32;
  bit_word* all = nullptr;
  heap_allocate(all, static_cast<std::uint32_t>(sizeof(bit_word)) *
                         static_cast<std::uint32_t>(dataflow_state.statement_set_words));
  bitset_fill(all, dataflow_state.statement_set_words);
  every_statement = all;
  return true;
}

const bit_word* dataflow_symbol_gen_set(int32_t /*symbol*/) { return every_statement; }

void dataflow_gen_reset() {
  dataflow_state = dataflow_state_type{};
  // Only the pointer is dropped; no storage is released here.
  every_statement = nullptr;
}

}  // namespace lor
