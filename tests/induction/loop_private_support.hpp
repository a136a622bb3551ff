// Shared set-up of the tests of loop-private variables: the option levels that make a nest
// eligible, the assertion database started clean, and the property bits recorded for a symbol at
// exactly one block (asksym_has_property also answers for the blocks inside it).
#pragma once
#include <cstdint>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {

// Optimisation 1 and scalar optimisation 2 on every block of the unit.
inline void give_loop_private_levels() {
  constexpr std::uint32_t levels = feature_optimize_1 | feature_scalaropt_1 | feature_scalaropt_2;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= levels;
}

inline void start_assertions() {
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
}

// The property bits of the record (symbol, block) itself; 0 when there is none.
inline std::uint32_t property_bits_at(int32_t symbol, block_record* block) {
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 0, symbol, block, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    int32_t s = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, b, props);
    if (b == block) return props;
  }
  return 0;
}

inline bool local_at(int32_t symbol, block_record* loop) {
  return (property_bits_at(symbol, loop) & assertdb_prop_loop_local) != 0;
}

}  // namespace lor::test
