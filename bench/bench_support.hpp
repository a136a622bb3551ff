// Shared set-up of the micro-benchmarks: the heap and the storage managers, once per process.
// The benchmarks' records and maps live for the whole run, since a benchmark function runs
// several times while its iteration count is calibrated.
#pragma once

#include "c_types/cparser_pools.hpp"
#include "foundation/heap.hpp"
#include "foundation/name_table.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"

namespace lor::bench {

// Answers true on the first call only, after starting the storage managers.
inline bool start_storage_once() {
  static bool started = false;
  if (started) return false;
  started = true;
  heap_init();
  heap_set_limit(heap_no_limit);
  thing_module_init();
  pool_module_init();
  sparseassoc_module_init();
  return true;
}

// The switch defaults, the symbol table and the expression modules over fresh tables, after
// start_storage_once.
inline void start_symbols_and_expressions() {
  switch_block_reset();
  cparser_pools_forget();
  nt_forget_for_tests();
  symtab_forget_for_tests();
  typeoptions_module_init();
  typeoptions_set_from_sizes();
  symtab_globals_init();
  symutil_module_init();
  expr_operator_tables_init();
  exprutil_module_init();
  builtin_module_init();
  intrinsic_table_init();
  typecasting_module_init();
}

}  // namespace lor::bench
